// Integer expressions: the tokenizer (with the inline functions it runs) and the reducer,
// and the commands built on them: #math, #if with #elif/#else, and the string and
// variable tests #strcmp/#ifstrequal and #ifexists that share #if's #else chain.
#include "zorvek.h"

#include <algorithm>
#include <climits>

namespace {

// Token codes; a lower code binds tighter and is reduced first.
enum {
    T_OPEN = 0,
    T_CLOSE = 1,
    T_NOT = 2,
    T_MULDIV = 3,
    T_ADDSUB = 5,
    T_ORDER = 8,
    T_EQ = 11,
    T_NE = 12,
    T_AND = 13,
    T_OR = 14,
    T_VALUE = 15,
    T_END = 16, // the entry after the last token
};

// Variants of the arithmetic and ordering tokens.
enum { V_MUL, V_DIV, V_ADD, V_SUB, V_GE, V_GT, V_LE, V_LT };

struct stack_entry {
    int next; // index of the following entry, 0 for none
    int code;
    int value;
    int variant;
};

// One entry is the end marker, so an expression holds at most 99 tokens.
constexpr int MAX_ENTRIES = 100;

stack_entry stacks[MAX_ENTRIES];
int ntokens = 0;

// 32-bit arithmetic wraps around; unsigned arithmetic does that without undefined
// behaviour, and the conversion back to int is modular.
int wrap(uint32_t v) {
    return static_cast<int>(v);
}

} // namespace

static bool add_token(int code, int value, int variant, const char *expr, session *ses) {
    if (ntokens >= MAX_ENTRIES - 1) {
        zorvek_eprintf(ses, "#Error. Invalid expression in #if or #math in {%s}.", expr);
        return false;
    }
    stacks[ntokens] = {ntokens + 1, code, value, variant};
    ntokens++;
    return true;
}

// A run of digits; numbers too long for 32 bits wrap like every other value.
static int read_number(const char *&p) {
    const char *q = p;
    uint32_t v = 0;
    for (; *q >= '0' && *q <= '9'; q++)
        v = v * 10 + static_cast<uint32_t>(*q - '0');
    p = q;
    return wrap(v);
}

// ---- inline functions ----

static int ord_value(const char *text) {
    wchar_t w[2];
    utf8_to_wc(w, text, 1);
    return static_cast<int>(w[0]);
}

int ord_inline(const char *arg, session *ses) {
    char word[BUFFER_SIZE];
    get_arg(arg, word, false, ses);
    if (!*word) {
        zorvek_eprintf(ses, "#ord: no argument");
        return 0;
    }
    return ord_value(word);
}

int strcmp_inline(const char *arg, session *ses) {
    char a[BUFFER_SIZE], b[BUFFER_SIZE];
    arg = get_arg(arg, a, false, ses);
    get_arg(arg, b, false, ses);
    return !strcmp(a, b);
}

namespace {
struct inline_function {
    const char *name;
    int (*fn)(const char *arg, session *ses);
};

// In this order an abbreviation finds its function: "#s" is strlen, "" is finditem.
const inline_function inline_functions[] = {
    {"finditem", finditem_inline}, {"isatom", isatom_inline}, {"listlength", listlength_inline},
    {"strlen", strlen_inline},     {"random", random_inline}, {"grep", grep_inline},
    {"strcmp", strcmp_inline},     {"match", match_inline},   {"ord", ord_inline},
};
} // namespace

// Runs the inline command at `p` (just after the command character); its text runs to
// the ')' that closes it, which is left for the tokenizer. The name ends at the first
// space, so a space right after the command character leaves it empty (finditem).
static bool run_inline(const char *&p, int *value, session *ses) {
    char text[BUFFER_SIZE];
    bool unnamed = isaspace(static_cast<unsigned char>(*p));
    p = get_inline(p, text);
    char *args = text;
    if (!unnamed) {
        while (*args && *args != ' ')
            args++;
        if (*args) *args++ = '\0';
        while (*args == ' ')
            args++;
    }
    const char *name = unnamed ? "" : text;
    for (const auto &f : inline_functions) {
        if (is_abrev(name, f.name)) {
            *value = f.fn(args, ses);
            return true;
        }
    }
    zorvek_eprintf(ses, "#Unknown inline command [%c%s]!", zorvek_char, name);
    return false;
}

// [left OP right]: OP is = or == (equal), != (different), =~ (left matches the wildcard
// pattern right) or !~ (does not match). Nothing is trimmed: spaces are part of the texts.
// `p` is just after the '['; on success it moves past the ']'.
enum class comparison { DONE, MALFORMED, ONE_TEXT };

static comparison read_comparison(const char *&p, int *value) {
    const char *left = p;
    const char *op = left + strcspn(left, "=!]");
    if (!*op) return comparison::MALFORMED;
    if (*op == ']') return comparison::ONE_TEXT;
    bool negate = *op == '!';
    bool wildcard = false;
    const char *right;
    if (op[1] == '~') {
        wildcard = true;
        right = op + 2;
    } else if (negate) {
        if (op[1] != '=') return comparison::MALFORMED;
        right = op + 2;
    } else {
        right = op[1] == '=' ? op + 2 : op + 1;
    }
    const char *end = strchr(right, ']');
    if (!end) return comparison::MALFORMED;
    // Each text counts as a buffer would hold it, cut to MAX_TEXT characters.
    const size_t llen = std::min(static_cast<size_t>(op - left), static_cast<size_t>(MAX_TEXT));
    const size_t rlen = std::min(static_cast<size_t>(end - right), static_cast<size_t>(MAX_TEXT));
    bool same;
    if (wildcard) {
        char l[BUFFER_SIZE], r[BUFFER_SIZE];
        str_copy_n(l, left, llen, BUFFER_SIZE);
        str_copy_n(r, right, rlen, BUFFER_SIZE);
        same = match(r, l);
    } else {
        same = llen == rlen && !memcmp(left, right, llen);
    }
    *value = same != negate;
    p = end + 1;
    return comparison::DONE;
}

// A malformed comparison fails without a message of its own; one text alone is reported.
static bool compare_strings(const char *&p, int *value, session *ses) {
    const char *left = p;
    switch (read_comparison(p, value)) {
    case comparison::DONE: return true;
    case comparison::MALFORMED: return false;
    case comparison::ONE_TEXT: break;
    }
    char l[BUFFER_SIZE];
    str_copy_n(l, left, strcspn(left, "]"), BUFFER_SIZE);
    zorvek_eprintf(ses, "#Compare %s to what ? (only one var between [ ])", l);
    return false;
}

// Skips the name of a variable that substitution left alone: a braced name, or letters,
// digits and underscores.
static const char *skip_variable_name(const char *p) {
    if (*p == '{') {
        int depth = 0;
        for (; *p; p++) {
            if (*p == '{')
                depth++;
            else if (*p == '}' && --depth == 0)
                return p + 1;
        }
        return p;
    }
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
           *p == '_')
        p++;
    return p;
}

/*
 * Turns an expression into tokens in `stacks`, entry i linked to entry i + 1 and the
 * entry after the last token marking the end. Inline commands run here, all of them and
 * in order, whatever the rest of the expression turns out to be.
 */
bool conv_to_ints(const char *arg, session *ses) {
    ntokens = 0;
    const char *p = arg;
    auto fail = [&] {
        zorvek_eprintf(ses, "#Error. Invalid expression in #if or #math in {%s}.", arg);
        return false;
    };
    while (*p) {
        if (isaspace(static_cast<unsigned char>(*p))) {
            p++;
            continue;
        }
        int code = T_VALUE, value = 0, variant = 0;
        char c = *p;
        if (c == zorvek_char) {
            p++;
            if (!run_inline(p, &value, ses)) return false;
        } else if (c >= '0' && c <= '9') {
            value = read_number(p);
        } else if (c == '-') {
            int prev = ntokens ? stacks[ntokens - 1].code : T_END;
            if (prev == T_VALUE || prev == T_CLOSE) {
                code = T_ADDSUB;
                variant = V_SUB;
                p++;
            } else if (p[1] >= '0' && p[1] <= '9') {
                p++;
                value = wrap(0u - static_cast<uint32_t>(read_number(p)));
            } else {
                // "-(2)" or "--1": a sign must stand right before the digits.
                return fail();
            }
        } else if (c == '+' || c == '*' || c == '/') {
            code = c == '+' ? T_ADDSUB : T_MULDIV;
            variant = c == '+' ? V_ADD : c == '*' ? V_MUL : V_DIV;
            p++;
        } else if (c == '(' || c == ')') {
            code = c == '(' ? T_OPEN : T_CLOSE;
            p++;
        } else if (c == '=') {
            code = T_EQ;
            p += p[1] == '=' ? 2 : 1;
        } else if (c == '!') {
            code = p[1] == '=' ? T_NE : T_NOT;
            p += p[1] == '=' ? 2 : 1;
        } else if (c == '<' || c == '>') {
            code = T_ORDER;
            bool or_equal = p[1] == '=';
            variant = c == '>' ? (or_equal ? V_GE : V_GT) : (or_equal ? V_LE : V_LT);
            p += or_equal ? 2 : 1;
        } else if (c == '&' || c == '|') {
            code = c == '&' ? T_AND : T_OR;
            p += p[1] == c ? 2 : 1;
        } else if (c == 'T' || c == 'F') {
            value = c == 'T';
            p++;
        } else if (c == '$') {
            if (ses->mesvar[MSG_VARIABLE]) zorvek_eprintf(ses, "#Undefined variable in {%s}.", arg);
            p = skip_variable_name(p + 1);
        } else if (c == '[') {
            p++;
            if (!compare_strings(p, &value, ses)) return false;
        } else {
            return fail();
        }
        if (!add_token(code, value, variant, arg, ses)) return false;
    }
    stacks[ntokens] = {0, T_END, 0, 0};
    return true;
}

static bool invalid(const char *expr, session *ses) {
    zorvek_eprintf(ses, "#Invalid expression to evaluate in {%s}", expr);
    return false;
}

// A binary operator on its two operands; false only for a division by zero, which has
// no value.
static bool compute(int code, int variant, int a, int b, int *result) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (code) {
    case T_MULDIV:
        if (variant == V_MUL) {
            *result = wrap(ua * ub);
            return true;
        }
        if (b == 0) return false;
        // The one quotient that does not fit 32 bits wraps back to itself.
        *result = a == INT_MIN && b == -1 ? INT_MIN : a / b;
        return true;
    case T_ADDSUB: *result = wrap(variant == V_ADD ? ua + ub : ua - ub); return true;
    case T_ORDER:
        *result = variant == V_GE   ? a >= b
                  : variant == V_GT ? a > b
                  : variant == V_LE ? a <= b
                                    : a < b;
        return true;
    case T_EQ: *result = a == b; return true;
    case T_NE: *result = a != b; return true;
    case T_AND: *result = a && b; return true;
    default: *result = a || b; return true; // T_OR
    }
}

// Applies a binary operator to its two operands.
static bool apply(const stack_entry &op, int a, int b, int *result, session *ses) {
    if (op.code < T_MULDIV || op.code > T_OR) {
        zorvek_eprintf(ses, "#Programming error in the expression evaluator");
        return false;
    }
    if (!compute(op.code, op.variant, a, b, result)) {
        zorvek_eprintf(ses, "#Error: Division by zero.");
        *result = 0;
    }
    return true;
}

/*
 * Reduces the tokens between `first` and `stop` (exclusive; first == stop for an empty
 * group) to one operand. Each step picks the operator with the lowest code, the
 * leftmost among equals, and folds it with its operands into the entry of its leftmost
 * part, which is then linked to what followed. When only operands are left the group's
 * value is its first operand.
 */
static bool reduce_group(int first, int stop, int *value, const char *expr, session *ses) {
    if (first == stop) return invalid(expr, ses);
    for (;;) {
        int best = -1, best_prev = -1, prev = -1;
        for (int i = first; i != stop; prev = i, i = stacks[i].next)
            if (best < 0 || stacks[i].code < stacks[best].code) {
                best = i;
                best_prev = prev;
            }
        stack_entry &op = stacks[best];
        if (op.code == T_VALUE) {
            *value = stacks[first].value;
            return true;
        }
        int right = op.next;
        if (right == stop || stacks[right].code != T_VALUE) return invalid(expr, ses);
        if (op.code == T_NOT) {
            op = {stacks[right].next, T_VALUE, !stacks[right].value, 0};
            continue;
        }
        if (best_prev < 0 || stacks[best_prev].code != T_VALUE) return invalid(expr, ses);
        int result;
        if (!apply(op, stacks[best_prev].value, stacks[right].value, &result, ses))
            return invalid(expr, ses);
        stacks[best_prev].value = result;
        stacks[best_prev].next = stacks[right].next;
    }
}

/*
 * Most expressions are operands and binary operators in turn, an operand perhaps negated
 * by one '!' (a counter against its bound, a sum). On such a chain the reducer's rule, the
 * lowest code first and the leftmost among equals, is ordinary left-to-right precedence,
 * which one pass with a stack of pending operators computes. Any other chain (parentheses,
 * two operands or two operators in a row) is left to the reducer, which also tells what
 * is wrong with it: so this only answers for chains the reducer reduces without complaint.
 */
static int reduce_tokens(const char *arg, session *ses);

static bool eval_flat(int *value, session *ses) {
    bool want_operand = true;
    for (int i = 0; i < ntokens; i++) {
        int code = stacks[i].code;
        if (!want_operand) {
            if (code < T_MULDIV || code > T_OR) return false;
        } else if (code == T_NOT) {
            if (++i == ntokens || stacks[i].code != T_VALUE) return false;
        } else if (code != T_VALUE) {
            return false;
        }
        want_operand = !want_operand;
    }
    if (want_operand) return false;

    int operands[MAX_ENTRIES], pending[MAX_ENTRIES];
    int noperands = 0, npending = 0;
    for (int i = 0;;) {
        operands[noperands++] = stacks[i].code == T_NOT ? !stacks[++i].value : stacks[i].value;
        int code = ++i < ntokens ? stacks[i].code : T_END;
        while (npending && stacks[pending[npending - 1]].code <= code) {
            int b = operands[--noperands], a = operands[noperands - 1];
            apply(stacks[pending[--npending]], a, b, &operands[noperands - 1], ses);
        }
        if (i == ntokens) break;
        pending[npending++] = i++;
    }
    *value = operands[0];
    return true;
}

/*
 * The expressions scripts evaluate at every step are mostly such chains written out in
 * numbers, T and F and text comparisons ("1234+1", "[dragon=orc]"). They are read and
 * evaluated here in one pass over the text, by the rule of eval_flat and without tokens.
 * Anything else in the text (a parenthesis, an inline command, a reference left over, two
 * operands or operators in a row, more tokens than the tokenizer takes) and a division by
 * zero leave the expression to the tokenizer: having run nothing and said nothing, this
 * answers only for the expressions where there is nothing to say.
 */
static bool eval_written_chain(const char *p, int *value) {
    // Pending operators bind strictly less tightly from the top of the stack down, so
    // there are at most as many as there are binding strengths (seven).
    constexpr int MAX_PENDING = 8;
    int operands[MAX_PENDING + 1], pending_code[MAX_PENDING], pending_variant[MAX_PENDING];
    int noperands = 0, npending = 0, ntok = 0;
    const char cmd = zorvek_char;
    for (;;) {
        // An operand, perhaps after one '!'.
        while (isaspace(static_cast<unsigned char>(*p)))
            p++;
        bool negate = false;
        if (*p == '!' && p[1] != '=' && *p != cmd) {
            negate = true;
            ntok++;
            p++;
            while (isaspace(static_cast<unsigned char>(*p)))
                p++;
        }
        int v;
        const char c = *p;
        if (c == cmd) return false;
        if (c >= '0' && c <= '9') {
            v = read_number(p);
        } else if (c == '-' && p[1] >= '0' && p[1] <= '9') {
            p++;
            v = wrap(0u - static_cast<uint32_t>(read_number(p)));
        } else if (c == 'T' || c == 'F') {
            v = c == 'T';
            p++;
        } else if (c == '[') {
            p++;
            if (read_comparison(p, &v) != comparison::DONE) return false;
        } else if (!c && ntok == 0) {
            *value = 0; // an empty expression is false
            return true;
        } else {
            return false;
        }
        operands[noperands++] = negate ? !v : v;
        if (++ntok > MAX_ENTRIES - 1) return false;

        // A binary operator, or the end.
        while (isaspace(static_cast<unsigned char>(*p)))
            p++;
        int code, variant = 0;
        const char o = *p;
        if (!o) {
            code = T_END;
        } else if (o == cmd) {
            return false;
        } else if (o == '+' || o == '-') {
            code = T_ADDSUB;
            variant = o == '+' ? V_ADD : V_SUB;
            p++;
        } else if (o == '*' || o == '/') {
            code = T_MULDIV;
            variant = o == '*' ? V_MUL : V_DIV;
            p++;
        } else if (o == '=') {
            code = T_EQ;
            p += p[1] == '=' ? 2 : 1;
        } else if (o == '!' && p[1] == '=') {
            code = T_NE;
            p += 2;
        } else if (o == '<' || o == '>') {
            bool or_equal = p[1] == '=';
            code = T_ORDER;
            variant = o == '>' ? (or_equal ? V_GE : V_GT) : (or_equal ? V_LE : V_LT);
            p += or_equal ? 2 : 1;
        } else if (o == '&' || o == '|') {
            code = o == '&' ? T_AND : T_OR;
            p += p[1] == o ? 2 : 1;
        } else {
            return false;
        }
        while (npending && pending_code[npending - 1] <= code) {
            npending--;
            int b = operands[--noperands];
            int &a = operands[noperands - 1];
            if (!compute(pending_code[npending], pending_variant[npending], a, b, &a)) return false;
        }
        if (code == T_END) break;
        if (++ntok > MAX_ENTRIES - 1) return false;
        pending_code[npending] = code;
        pending_variant[npending++] = variant;
    }
    *value = operands[0];
    return true;
}

int eval_expression(const char *arg, session *ses) {
    int value;
    if (eval_written_chain(arg, &value)) return value;
    if (!conv_to_ints(arg, ses)) return 0;
    if (!ntokens) return 0; // an empty expression (an empty route condition) is false
    if (eval_flat(&value, ses)) return value;
    return reduce_tokens(arg, ses);
}

int eval_expression_by_reducer(const char *arg, session *ses) {
    if (!conv_to_ints(arg, ses)) return 0;
    if (!ntokens) return 0;
    return reduce_tokens(arg, ses);
}

/*
 * The reducer works on the innermost parenthesis first: it walks the chain to the first
 * ')', takes the last '(' before it, reduces the tokens between them and puts the value
 * in place of the '(', linked to what followed the ')'. Without parentheses left, the
 * whole chain is reduced and that is the value.
 */
static int reduce_tokens(const char *arg, session *ses) {
    for (;;) {
        int open = -1, close = -1;
        for (int i = 0; stacks[i].code != T_END; i = stacks[i].next) {
            if (stacks[i].code == T_OPEN) {
                open = i;
            } else if (stacks[i].code == T_CLOSE) {
                close = i;
                break;
            }
        }
        if ((close >= 0 && open < 0) || (close < 0 && open >= 0)) {
            zorvek_eprintf(ses, "#Unmatched parentheses error in {%s}.", arg);
            return 0;
        }
        int value;
        if (close < 0) {
            int end = 0;
            while (stacks[end].code != T_END)
                end = stacks[end].next;
            return reduce_group(0, end, &value, arg, ses) ? value : 0;
        }
        if (!reduce_group(stacks[open].next, close, &value, arg, ses)) return 0;
        stacks[open] = {stacks[close].next, T_VALUE, value, 0};
    }
}

// ---- #math, #if and the string tests ----

void math_command(const char *arg, session *ses) {
    char var[BUFFER_SIZE], expr[BUFFER_SIZE];
    arg = get_arg(arg, var, false, ses);
    get_arg(arg, expr, true, ses);
    if (!*var || !*expr) {
        zorvek_eprintf(ses, "#Syntax: #math <variable> <expression>");
        return;
    }
    char num[24];
    format_number(num, eval_expression(expr, ses));
    set_variable(var, num, ses);
}

/*
 * What follows a test that failed: a word of the command character and a prefix of
 * "else" (the command character alone counts) runs the rest as the else-commands; a
 * prefix of "elif" goes on as another #if. Anything else ends the chain. Returns where
 * the #elif's condition starts, or null when the chain has ended (in `ses`).
 */
static const char *else_chain(const char *rest, session *&ses) {
    rest = space_out(rest);
    if (!*rest) return nullptr; // the usual end: nothing follows the test
    char word[BUFFER_SIZE], cmds[BUFFER_SIZE];
    rest = get_arg_in_braces(rest, word, false);
    if (*word != zorvek_char) return nullptr;
    if (is_abrev(word + 1, "else")) {
        get_arg_in_braces(rest, cmds, true);
        ses = parse_input(cmds, true, ses);
        return nullptr;
    }
    return is_abrev(word + 1, "elif") ? rest : nullptr;
}

// A long #elif chain is walked in a loop, not by recursion.
session *if_command(const char *arg, session *ses) {
    char cond[BUFFER_SIZE], cmds[BUFFER_SIZE];
    while (arg) {
        arg = get_arg(arg, cond, false, ses);
        arg = get_arg_in_braces(arg, cmds, true);
        if (!*cond || !*cmds) {
            zorvek_eprintf(ses, "#ERROR: valid syntax is: if <condition> <command> [#elif "
                                "<condition> <command>] [...] [#else <command>]");
            return ses;
        }
        if (eval_expression(cond, ses)) return parse_input(cmds, true, ses);
        arg = else_chain(arg, ses);
    }
    return ses;
}

static session *test_result(bool passed, const char *cmds, const char *rest, session *ses) {
    if (passed) return parse_input(cmds, true, ses);
    if (const char *elif = else_chain(rest, ses)) return if_command(elif, ses);
    return ses;
}

session *strcmp_command(const char *arg, session *ses) {
    char a[BUFFER_SIZE], b[BUFFER_SIZE], cmds[BUFFER_SIZE];
    arg = get_arg(arg, a, false, ses);
    arg = get_arg(arg, b, false, ses);
    arg = get_arg_in_braces(arg, cmds, true);
    if (!*cmds) {
        zorvek_eprintf(ses, "#Syntax: #strcmp <a> <b> <command> [#else <command>]");
        return ses;
    }
    return test_result(!strcmp(a, b), cmds, arg, ses);
}

session *ifstrequal_command(const char *arg, session *ses) {
    return strcmp_command(arg, ses);
}

// Only user variables count: a built-in variable such as $HOUR always "exists".
session *ifexists_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], cmds[BUFFER_SIZE];
    arg = get_arg(arg, name, false, ses);
    arg = get_arg_in_braces(arg, cmds, true);
    if (!*cmds) {
        zorvek_eprintf(ses, "#Syntax: #ifexists <varname> <command> [#else <command>]");
        return ses;
    }
    return test_result(get_hash(ses->myvars, name) != nullptr, cmds, arg, ses);
}
