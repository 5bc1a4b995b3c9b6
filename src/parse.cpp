// The command parser: splits command lines at unbraced semicolons, substitutes
// arguments and variables, and dispatches each command to a client command, a session,
// a repetition, an alias, a speedwalk, a route shortcut or the server. Also the
// argument readers every command handler uses, and the registry of commands.
#include "zorvek.h"

#include <climits>
#include <memory>
#include <cstdint>
#include <vector>

int recursion = 0;
bool in_alias = false;

const char *get_script_arg(const char *s, char *arg, bool allow_spaces, session *ses) {
    s = get_arg_in_braces(s, arg, allow_spaces);
    prepare_script(arg, arg, ses);
    return s;
}

// The last substitution a command's argument sees: what it holds is plain text now. An
// argument with no mark that no pass changed is plain text already.
const char *get_arg(const char *s, char *arg, bool allow_spaces, session *ses) {
    s = get_arg_in_braces(s, arg, allow_spaces);
    const script_refs refs = find_script_refs(arg);
    if (prepare_script_known(arg, refs, arg, ses) || refs.marks) plain_text(arg);
    return s;
}

bool return_flag = true;

void check_insert_path(const char *command, session *ses) {
    if (!return_flag) return;
    const char *reverse = get_hash(ses->pathdirs, command);
    if (!reverse) return;
    if (ses->path_length >= MAX_PATH_LENGTH)
        deletenode_list(ses->path, ses->path->next);
    else
        ses->path_length++;
    addnode_list(ses->path, command, reverse, nullptr);
}

void write_com_arg_mud(const char *command, const char *argument, int nsp, session *ses) {
    if (ses == nullsession) {
        zorvek_eprintf(ses, "#NO SESSION ACTIVE. USE THE %cSESSION COMMAND TO START ONE.",
                       zorvek_char);
        return;
    }
    char line[BUFFER_SIZE], plain[BUFFER_SIZE];
    str_copy(line, command, BUFFER_SIZE);
    plain_text(line);
    check_insert_path(line, ses);
    if (*argument) {
        size_t len = strlen(line);
        for (int i = 0; i < (nsp > 1 ? nsp : 1) && len < static_cast<size_t>(MAX_TEXT); i++)
            line[len++] = ' ';
        line[len] = '\0';
        str_copy(plain, argument, BUFFER_SIZE);
        plain_text(plain);
        str_append(line, plain, BUFFER_SIZE);
    }
    do_out_MUD_colors(line);
    write_line_mud(line, ses);
}

static bool is_speedwalk(const char *word) {
    bool letter = false;
    for (const char *p = word; *p; p++) {
        if (strchr("neswud", *p))
            letter = true;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return letter;
}

static void do_speedwalk(const char *word, session *ses) {
    const char *p = word;
    while (*p) {
        long count = 1;
        if (*p >= '0' && *p <= '9') {
            count = 0;
            while (*p >= '0' && *p <= '9') {
                count = count > (INT_MAX - 9) / 10 ? INT_MAX : count * 10 + (*p - '0');
                p++;
            }
            if (!*p) return; // digits at the very end are ignored
        }
        char letter[2] = {*p++, '\0'};
        for (long i = 0; i < count; i++)
            write_com_arg_mud(letter, "", 0, ses);
    }
}

// Runs an alias body with fresh argument slots: %0 the whole argument, %1..%9 its words.
static session *invoke_alias(const char *body, const char *arg, session *ses) {
    slot_frame slots;
    str_copy((*slots)[0], arg, BUFFER_SIZE);
    const char *p = arg;
    // The slots start empty: the words stop where the argument does.
    for (int i = 1; i < 10 && *(p = space_out(p)); i++)
        p = get_arg_in_braces(p, (*slots)[i], false);
    scoped_set alias_slots(pvars, slots.get());
    in_alias = true;
    char copy[BUFFER_SIZE];
    str_copy(copy, body, BUFFER_SIZE);
    return parse_input(copy, true, ses);
}

// Switches to or runs a command in the session named after the command character.
static session *session_word(session *target, const char *arg, session *ses) {
    if (*arg) {
        char buf[BUFFER_SIZE];
        get_arg_in_braces(arg, buf, true);
        parse_input(buf, true, target);
        // The commands may have closed the session they were typed in (#x {#zap} in x).
        return session_alive(ses) ? ses : activesession;
    }
    session *left = ses;
    activesession = target;
    zorvek_printf(left, "#SESSION '%s' ACTIVATED.", target->name);
    backlog_show(target);
    do_hook(left, HOOK_DEACTIVATE, nullptr, true);
    return do_hook(target, HOOK_ACTIVATE, nullptr, false);
}

static session *repeat_command(const char *word, const char *arg, session *ses) {
    long n = 0;
    for (const char *p = word; *p >= '0' && *p <= '9'; p++)
        n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (*p - '0');
    if (n < 1) {
        zorvek_eprintf(ses, "#Cannot repeat a command a non-positive number of times.");
        return ses;
    }
    char buf[BUFFER_SIZE];
    get_arg_in_braces(arg, buf, true);
    for (long i = 0; i < n && recursion <= MAX_RECURSION + 1; i++)
        ses = parse_input(buf, true, ses);
    return ses;
}

static const command_entry *find_command_any_case(const char *word);
// Changes whenever a command is registered, so that a lookup remembered earlier can tell
// it may be out of date.
static size_t registered_commands();

namespace {
// A command word's registered command, as the line's split found it: a command, none, or
// not known (the word may read otherwise once substituted, or commands were registered
// since): then it is looked up as it reads now.
struct known_command {
    bool known = false;
    const command_entry *entry = nullptr;
};
} // namespace

static session *client_command(const char *rest, const char *arg, session *ses,
                               known_command found) {
    if (session *target = find_session(rest)) return session_word(target, arg, ses);
    if (*rest >= '0' && *rest <= '9') return repeat_command(rest, arg, ses);
    if (const command_entry *c = found.known ? found.entry : find_command_any_case(rest)) {
        if (const auto *h = std::get_if<t_c_command>(&c->handler)) return (*h)(arg, ses);
        std::get<t_command>(c->handler)(arg, ses);
        // Commands this kind runs (#loop {1,1} {#zap}) may have closed the session: the
        // rest of the line then goes on in the active one.
        if (any_closed && !session_alive(ses)) return activesession;
        return ses;
    }
    zorvek_eprintf(ses, "#UNKNOWN ZORVEK-COMMAND: [%c%s]", zorvek_char, rest);
    return ses;
}

// Text for the server: backslashes are removed (keeping the character after each), and a
// ';' at brace depth 0, which only substitution can have produced, ends the text.
static void send_text(const char *word, const char *arg, int nsp, session *ses) {
    const char *p = space_out(arg);
    if (!*p) {
        write_com_arg_mud(word, "", nsp, ses);
        return;
    }
    char buf[BUFFER_SIZE];
    text_writer out(buf);
    copy_unbraced(p, out, ';', false, false);
    write_com_arg_mud(word, buf, nsp, ses);
}

static void goto_shortcut(const char *word, session *ses) {
    char buf[BUFFER_SIZE];
    if (word[0] == '>') {
        const char *loc = get_hash(ses->myvars, "loc");
        if (!loc || !*loc) {
            zorvek_eprintf(ses, "#Cannot goto from $loc, it is not set!");
            return;
        }
        str_format(buf, BUFFER_SIZE, "{%s} {%s}", loc, word + 1);
    } else {
        str_copy(buf, word, BUFFER_SIZE);
        *strchr(buf, '>') = ' ';
    }
    // The shortcut is #goto typed short: it goes to the registered command, as a typed
    // #goto would, with its argument already substituted.
    std::get<t_command>(find_command("goto")->handler)(buf, ses);
}

// Appends the alias arguments to the last command of an alias body that names none.
static void append_alias_args(const char *word, char *arg) {
    const char *slot0 = (*pvars)[0];
    size_t alen = strlen(arg), slen = strlen(slot0);
    if (alen + 1 + slen > static_cast<size_t>(MAX_SUBST)) {
        if (!aborting)
            zorvek_eprintf(nullptr, "#ERROR: arguments too long in %s %s %s", word, arg, slot0);
        aborting = true;
        return;
    }
    if (alen) arg[alen++] = ' ';
    memcpy(arg + alen, slot0, slen + 1);
}

// Writes a text to the debug log as the user would have written it.
static void debuglog_text(session *ses, const char *text) {
    if (!ses || !ses->debuglogfile) return;
    char plain[BUFFER_SIZE];
    str_copy(plain, text, BUFFER_SIZE);
    plain_text(plain);
    debuglog(ses, "%s", plain);
}

const char VERBATIM_ON[] = "#All text is now sent 'as is'.";
const char VERBATIM_OFF[] = "#Text is no longer sent 'as is'.";

// In verbatim mode every line goes to the server unparsed, except the command that
// switches the mode off, so the parser does the switching (#verbatim without argument).
void toggle_verbatim(session *ses) {
    ses->verbatim = !ses->verbatim;
    zorvek_printf(ses, "%s", ses->verbatim ? VERBATIM_ON : VERBATIM_OFF);
}

// Sends a line unparsed (verbatim mode, the verbatim character).
static void send_verbatim(const char *line, session *ses) {
    char plain[BUFFER_SIZE];
    str_copy(plain, line, BUFFER_SIZE);
    plain_text(plain);
    write_line_mud(plain, ses);
}

/*
 * Where a line's commands start and end, and what the substitution passes could change in
 * them, follow from its text alone: substitution runs on each command after the split.
 * Scripts parse the same texts again and again (a loop body at every step, an alias body
 * at every call), so the split of the texts parsed last is kept. A kept split is never
 * changed: a parse that uses it pins it, so the commands it runs, which parse texts of
 * their own, leave it alone, and the command texts handed to the handlers stay as they
 * are for as long as the handlers run.
 */
namespace {
struct split_command {
    size_t command, arg; // offsets of the command word and its argument in `store`
    int nsp;             // spaces between them
    bool last;           // nothing follows the argument
    script_refs command_refs, arg_refs;
    // What the word names after the command character, when no pass can change it.
    bool entry_known = false;
    const command_entry *entry = nullptr;
};

struct split_line {
    std::unique_ptr<char[]> store; // the text (the key), then each command and argument
    size_t capacity = 0;
    size_t len = SIZE_MAX; // of the text; SIZE_MAX: nothing kept
    std::vector<split_command> commands;
    size_t registered = 0; // registered_commands() when the text was split
    int users = 0;
    unsigned long long used = 0;
};

// Splits beyond this many that no parse uses go back to the allocator, and so does a split
// of an exceptionally long text, so one deep nesting or one huge line keeps no memory.
constexpr size_t MAX_SPARE_SPLITS = 16;
constexpr size_t MAX_KEPT_STORE = 16 * BUFFER_SIZE;
std::vector<std::unique_ptr<split_line>> splits;
unsigned long long split_clock = 0;

void split_text(split_line &e, const char *input, size_t len) {
    // A command word or an argument is never longer than the text it was read from, so
    // the pieces, each with its NUL, fit in twice the text and two bytes a command.
    const size_t need = (len + 1) * 4;
    if (e.capacity < need) {
        e.store = std::make_unique_for_overwrite<char[]>(need);
        e.capacity = need;
    }
    char *store = e.store.get();
    memcpy(store, input, len + 1);
    e.len = len;
    e.commands.clear();
    size_t off = len + 1;
    const char *p = input;
    while (*p) {
        if (*p == ';') {
            p++;
            while (*p && (*p == ';' || isaspace(static_cast<unsigned char>(*p))))
                p++;
            if (!*p) break;
        }
        split_command c;
        c.command = off;
        p = get_command(p, store + off);
        off += strlen(store + off) + 1;
        c.nsp = 0;
        while (p[c.nsp] == ' ')
            c.nsp++;
        c.arg = off;
        p = get_arg_all(p, store + off);
        off += strlen(store + off) + 1;
        c.last = !*p;
        c.command_refs = find_script_refs(store + c.command);
        c.arg_refs = find_script_refs(store + c.arg);
        // Only a word that starts with a byte the command character may be is looked up.
        if (is_punct_char(static_cast<unsigned char>(store[c.command])) && !c.command_refs.vars &&
            !c.command_refs.slots) {
            c.entry_known = true;
            c.entry = find_command_any_case(store + c.command + 1);
        }
        e.commands.push_back(c);
    }
    e.registered = registered_commands();
}

// Whether two texts of `len` bytes are the same. The texts kept are often of the same
// length (the bodies of aliases that call each other): their first and last eight bytes
// mostly tell them apart before the library compares them whole.
bool same_text(const char *a, const char *b, size_t len) {
    if (len >= 8) {
        uint64_t a1, b1, a2, b2;
        memcpy(&a1, a, 8);
        memcpy(&b1, b, 8);
        memcpy(&a2, a + len - 8, 8);
        memcpy(&b2, b + len - 8, 8);
        if (a1 != b1 || a2 != b2) return false;
        if (len <= 16) return true; // the two words covered every byte
    }
    return !memcmp(a, b, len);
}

// The split of `input`, kept or made now, pinned for the caller.
split_line *pin_split(const char *input) {
    const size_t len = strlen(input);
    split_line *spare = nullptr;
    for (const auto &e : splits) {
        if (e->len == len && same_text(e->store.get(), input, len)) {
            e->users++;
            e->used = ++split_clock;
            return e.get();
        }
        if (!e->users && (!spare || e->used < spare->used)) spare = e.get();
    }
    if (!spare) {
        splits.push_back(std::make_unique<split_line>());
        spare = splits.back().get();
    }
    split_text(*spare, input, len);
    spare->users++;
    spare->used = ++split_clock;
    return spare;
}

void unpin_split(split_line *e) {
    if (--e->users) return;
    if (e->capacity > MAX_KEPT_STORE) {
        e->store.reset();
        e->capacity = 0;
        e->len = SIZE_MAX;
        e->commands = {};
    }
    if (splits.size() <= MAX_SPARE_SPLITS) return;
    for (size_t i = 0; i < splits.size(); i++) {
        if (splits[i].get() != e) continue;
        splits.erase(splits.begin() + static_cast<long>(i));
        return;
    }
}

class pinned_split {
  public:
    explicit pinned_split(const char *input) : e_(pin_split(input)) {}
    ~pinned_split() { unpin_split(e_); }
    pinned_split(const pinned_split &) = delete;
    pinned_split &operator=(const pinned_split &) = delete;
    const split_line &operator*() const { return *e_; }

  private:
    split_line *e_;
};
} // namespace

/*
 * The depth counter `recursion` counts the levels of parse_input under way. A level that
 * would pass MAX_RECURSION abandons the whole nesting: it sets the counter to
 * 3 * (MAX_RECURSION + 1), far above the limit, and every level that then finds the
 * counter above MAX_RECURSION + 1 returns at once without counting itself out, so nothing
 * more runs until the top level resets the counter (parse_top_level). Any other way out
 * of a level counts it out. So the guard gives the level back on exit unless it was told
 * the level was abandoned; it does not restore a saved value.
 */
namespace {
class nesting_level {
  public:
    nesting_level() { ++recursion; }
    ~nesting_level() {
        if (!abandoned_) recursion--;
    }
    nesting_level(const nesting_level &) = delete;
    nesting_level &operator=(const nesting_level &) = delete;
    void abandon() { abandoned_ = true; }

  private:
    bool abandoned_ = false;
};
} // namespace

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
long fuzz_parse_budget = -1;
#endif

session *parse_input(const char *input, bool override_verbatim, session *ses) {
    nesting_level level;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A script may branch out for as long as it likes (an alias that repeats itself with an
    // argument that doubles each time ends in the too-long error only after 7^10 calls): under
    // the fuzzer an input has a budget of levels, and past it everything it runs is abandoned.
    if (fuzz_parse_budget == 0 || (fuzz_parse_budget > 0 && --fuzz_parse_budget == 0))
        recursion = 3 * (MAX_RECURSION + 1);
#endif
    if (recursion > MAX_RECURSION) {
        in_alias = false;
        if (recursion == MAX_RECURSION + 1) zorvek_eprintf(ses, "#TOO DEEP RECURSION.");
        recursion = 3 * (MAX_RECURSION + 1);
        level.abandon();
        return ses;
    }
    // What is parsed in password mode may hold the password: the debug log only notes it.
    const bool hidden = (!term_echoing && !(got_more_kludge && *input)) ||
                        (ses->debuglogfile && !ses->secrets.empty() && is_secret_line(input, ses));
    debuglog_text(ses, hidden ? PASSWORD_PLACEHOLDER : input);
    if (ses == activesession && ses->server_echo == 0) term_echoing = true;

    if (!*input) {
        if (ses != nullsession) {
            write_line_mud("", ses);
            debuglog(ses, "%s", "");
        } else if (!in_read) {
            zorvek_eprintf(ses, "#NO SESSION ACTIVE. USE THE %cSESSION COMMAND TO START ONE.",
                           zorvek_char);
        }
        return ses;
    }
    if (*input == zorvek_char && is_abrev(input + 1, "verbatim")) {
        toggle_verbatim(ses);
        return ses;
    }
    if (ses != nullsession) {
        if (ses->verbatim && !override_verbatim) {
            send_verbatim(input, ses);
            return ses;
        }
        if (*input == verbatim_char) {
            send_verbatim(input + 1, ses);
            return ses;
        }
    }

    pinned_split split(input);
    const char *store = (*split).store.get();
    char command_buf[BUFFER_SIZE], arg_buf[BUFFER_SIZE];
    for (const split_command &c : (*split).commands) {
        // Argument slots (when in force) and then variables.
        const char *command =
            prepare_script_view(store + c.command, c.command_refs, command_buf, ses);
        const char *arg = prepare_script_view(store + c.arg, c.arg_refs, arg_buf, ses);

        if (recursion > MAX_RECURSION + 1) {
            level.abandon();
            return ses;
        }
        if (in_alias) {
            if (c.last && pvars && *(*pvars)[0]) {
                if (arg != arg_buf)
                    arg = static_cast<const char *>(memcpy(arg_buf, arg, strlen(arg) + 1));
                append_alias_args(command, arg_buf);
            }
            in_alias = false;
        }
        if (aborting) {
            aborting = false;
            return ses;
        }
        debuglog_text(ses, hidden ? PASSWORD_PLACEHOLDER : command);

        const char *body;
        const int nsp = c.nsp;
        if (*command == zorvek_char) {
            known_command found;
            if (command == store + c.command && c.entry_known &&
                (*split).registered == registered_commands())
                found = {true, c.entry};
            ses = client_command(command + 1, arg, ses, found);
        } else if ((body = get_hash(ses->aliases, command))) {
            ses = invoke_alias(body, arg, ses);
        } else if (*arg) {
            send_text(command, arg, nsp, ses);
        } else if (ses->speedwalk && is_speedwalk(command)) {
            do_speedwalk(command, ses);
        } else if (const char *gt = strchr(command, '>'); gt && gt[1]) {
            goto_shortcut(command, ses);
        } else {
            write_com_arg_mud(command, "", nsp, ses);
        }
    }
    aborting = false;
    return ses;
}

session *parse_top_level(const char *input, bool override_verbatim, session *ses) {
    ses = parse_input(input, override_verbatim, ses);
    recursion = 0;
    return ses;
}

// #char: the command character, which a command file's first line may also set.
void char_command(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg_in_braces(arg, text, true);
    if (!is_punct_char(static_cast<unsigned char>(*text))) {
        zorvek_eprintf(ses, "#SPECIFY A PROPER ZORVEK-CHAR! SOMETHING LIKE # OR /!");
        return;
    }
    zorvek_char = *text;
    zorvek_printf(ses, "#OK. ZORVEK-CHAR is now {%c}", zorvek_char);
}

// ---- the registry ----

/*
 * Every prefix of a command's name leads to the command, unless an earlier command took
 * that prefix already: so the order of registration decides the abbreviations. A command
 * that answers only to its full name claims no prefix. The prefixes are views into the
 * names, which live as long as the program (literals), so a lookup allocates nothing.
 *
 * The prefixes live in an open-addressing table of a power-of-two size kept at most half
 * full, probed linearly. Names are lower case: a typed word is folded to lower case while
 * it is hashed and compared, so the parser looks it up as typed, without a copy.
 */
namespace {
struct prefix_slot {
    const char *name = nullptr; // null: empty
    uint32_t len = 0;
    uint32_t index = 0;
};
std::vector<command_entry> entries;
std::vector<prefix_slot> prefixes(1024);
size_t nprefixes = 0;

inline unsigned char fold(unsigned char c, bool lower) {
    return lower && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// FNV-1a: names are a few letters long, and it spreads them well at little cost.
inline uint64_t hash_step(uint64_t h, unsigned char c) {
    return (h ^ c) * 1099511628211ull;
}
constexpr uint64_t HASH_START = 14695981039346656037ull;

uint64_t hash_text(const char *s, size_t len) {
    uint64_t h = HASH_START;
    for (size_t i = 0; i < len; i++)
        h = hash_step(h, static_cast<unsigned char>(s[i]));
    return h;
}

// The slot of the prefix `word` (folded to lower case with `lower`), or the empty slot where
// it would go.
template <bool lower> prefix_slot &probe(const char *word, size_t &len) {
    uint64_t h = HASH_START;
    const char *p = word;
    for (; *p; p++)
        h = hash_step(h, fold(static_cast<unsigned char>(*p), lower));
    len = static_cast<size_t>(p - word);
    const size_t mask = prefixes.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
        prefix_slot &e = prefixes[i];
        if (!e.name) return e;
        if (e.len != len) continue;
        size_t k = 0;
        while (k < len &&
               e.name[k] == static_cast<char>(fold(static_cast<unsigned char>(word[k]), lower)))
            k++;
        if (k == len) return e;
    }
}

void insert_prefix(const char *name, size_t len, size_t index) {
    if ((nprefixes + 1) * 2 > prefixes.size()) {
        std::vector<prefix_slot> old(prefixes.size() * 2);
        old.swap(prefixes);
        for (const prefix_slot &e : old) {
            if (!e.name) continue;
            const size_t mask = prefixes.size() - 1;
            size_t i = static_cast<size_t>(hash_text(e.name, e.len)) & mask;
            while (prefixes[i].name)
                i = (i + 1) & mask;
            prefixes[i] = e;
        }
    }
    const size_t mask = prefixes.size() - 1;
    for (size_t i = static_cast<size_t>(hash_text(name, len)) & mask;; i = (i + 1) & mask) {
        prefix_slot &e = prefixes[i];
        if (e.name && e.len == len && !memcmp(e.name, name, len)) return; // taken earlier
        if (e.name) continue;
        e = {name, static_cast<uint32_t>(len), static_cast<uint32_t>(index)};
        nprefixes++;
        return;
    }
}
} // namespace

void add_command(const char *name, command_handler handler, bool exact_only) {
    size_t len;
    if (probe<false>(name, len).name) {
        fprintf(stderr, "Cannot add command: {%s}.\n", name);
        exit(1);
    }
    entries.push_back({name, handler, exact_only});
    const size_t index = entries.size() - 1;
    for (; len > 0; len--) {
        insert_prefix(name, len, index);
        if (exact_only) break;
    }
}

const command_entry *find_command(const char *word) {
    size_t len;
    const prefix_slot &e = probe<false>(word, len);
    return e.name ? &entries[e.index] : nullptr;
}

static size_t registered_commands() {
    return entries.size();
}

// The command a word names as typed, in any case.
static const command_entry *find_command_any_case(const char *word) {
    size_t len;
    const prefix_slot &e = probe<true>(word, len);
    return e.name ? &entries[e.index] : nullptr;
}

bool replace_command_handler(const char *name, command_handler handler) {
    for (command_entry &c : entries) {
        if (strcmp(c.name, name)) continue;
        c.handler = handler;
        return true;
    }
    return false;
}

#define CMD(n)                                                                                     \
    { #n, n##_command, false }
// end and unlink answer only to their full names: nobody should end the program or
// delete a file with an abbreviation typed by accident.
#define CMD_EXACT(n)                                                                               \
    { #n, n##_command, true }

// The order decides the abbreviations: a prefix belongs to the first command registered
// with it, so "#a" is all, "#e" is event, "#t" is textin and "#v" is verbatim.
static const command_entry registry[] = {
    CMD_EXACT(end),
    CMD_EXACT(unlink),
    CMD(all),
    CMD(session),
    CMD(sslsession),
    CMD(read),
    CMD(run),
    CMD(zap),
    CMD(verbatim),
    CMD(action),
    CMD(alias),
    CMD(antisubstitute),
    CMD(bell),
    CMD(blank),
    CMD(char),
    CMD(condump),
    CMD(bind),
    CMD(keypad),
    CMD(ctime),
    CMD(cr),
    CMD(delay),
    CMD(event),
    CMD(deleteitems),
    CMD(deathlog),
    CMD(echo),
    CMD(explode),
    CMD(foreach),
    CMD(forall),
    CMD(firstupper),
    CMD(firstlower),
    CMD(help),
    CMD(highlight),
    CMD(history),
    CMD(if),
    CMD(else),
    CMD(elif),
    CMD(finditem),
    CMD(getitem),
    CMD(goto),
    CMD(ignore),
    CMD(implode),
    CMD(info),
    CMD(isatom),
    CMD(killall),
    CMD(listlength),
    CMD(log),
    CMD(loop),
    CMD(nope),
    CMD(map),
    CMD(margins),
    CMD(math),
    CMD(match),
    CMD(mark),
    CMD(messages),
    CMD(mudcolors),
    CMD(path),
    CMD(pathdir),
    CMD(presub),
    CMD(prepad),
    CMD(promptaction),
    CMD(postpad),
    CMD(random),
    CMD(remark),
    CMD(removeevent),
    CMD(undelay),
    CMD(unevent),
    CMD(unpathdir),
    CMD(return ),
    CMD(reverse),
    CMD(route),
    CMD(savepath),
    CMD(showme),
    CMD(snoop),
    CMD(speedwalk),
    CMD(splitlist),
    CMD(suspend),
    CMD(shell),
    CMD(status),
    CMD(textin),
    CMD(time),
    CMD(sortlist),
    CMD(substitute),
    CMD(gag),
    CMD(substring),
    CMD(strlen),
    CMD(system),
    CMD(tick),
    CMD(tickoff),
    CMD(tickon),
    CMD(ticksize),
    CMD(tolower),
    CMD(togglesubs),
    CMD(toupper),
    CMD(unaction),
    CMD(unalias),
    CMD(unantisubstitute),
    CMD(unbind),
    CMD(unhighlight),
    CMD(unsubstitute),
    CMD(ungag),
    CMD(unpromptaction),
    CMD(unmap),
    CMD(unroute),
    CMD(variable),
    CMD(version),
    CMD(unvariable),
    CMD(write),
    CMD(writesession),
    CMD(dosubstitutes),
    CMD(dohighlights),
    CMD(decolorize),
    CMD(atoi),
    CMD(strcmp),
    CMD(verbose),
    CMD(dogoto),
    CMD(changeto),
    CMD(send),
    CMD(sendchar),
    CMD(timecommands),
    CMD(debuglog),
    CMD(logtype),
    CMD(grep),
    CMD(retain),
    CMD(ifexists),
    CMD(ifstrequal),
    CMD(pretick),
    CMD(show_pretick),
    CMD(collate),
    CMD(expand),
    CMD(hooks),
    CMD(unhook),
    CMD(logcomment),
    CMD(gagthis),
    CMD(charset),
    CMD(logcharset),
    CMD(doactions),
    CMD(dopromptactions),
    CMD(chr),
    CMD(ord),
    CMD(hexord),
    CMD(localtime),
    CMD(gmtime),
    CMD(ctoi),
    CMD(loginputformat),
    CMD(initvariable),
    CMD(secret),
    CMD(unsecret),
    CMD(telnet),
    CMD(gmcp),
    CMD(msdp),
    CMD(sslverify),
    CMD(backlog),
    CMD(replay),
    CMD(reconnect),
    CMD(autoreconnect),
    CMD(screenreader),
    CMD(search),
    CMD(splitscroll),
    CMD(termcolors),
    CMD(colordepth),
};

#undef CMD
#undef CMD_EXACT

const int command_count = static_cast<int>(sizeof registry / sizeof registry[0]);

const char *command_name(int i) {
    return i >= 0 && i < command_count ? registry[i].name : nullptr;
}

void init_parse() {
    if (!entries.empty()) return;
    init_out_of_band(); // the telnet layer hands GMCP and MSDP data to their modules
    for (const command_entry &c : registry)
        add_command(c.name, c.handler, c.exact_only);
}
