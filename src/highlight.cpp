// Highlights: whole-word occurrences of a pattern in displayed lines get a colour or a
// cyclic sequence of colours. Holds the span finder with its fastener shortcut, the colour
// names, #highlight/#unhighlight and #dohighlights.
#include "zorvek.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>

color_t highpattern[MAX_HIGHPATTERN];
int nhighpattern = 0;
color_t highcolor = 7;

static const char GAG[] = "-gag-";

namespace {
struct colour_name {
    const char *name;
    int value;
};

// Searched in this order, so a prefix means the first name that begins with it.
const colour_name cNames[] = {
    {"black", 0},        {"blue", 1},      {"green", 2},      {"cyan", 3},
    {"red", 4},          {"magenta", 5},   {"violet", 5},     {"brown", 6},
    {"grey", 7},         {"gray", 7},      {"normal", 7},     {"faint", 8},
    {"charcoal", 8},     {"dark", 8},      {"light blue", 9}, {"light green", 10},
    {"light cyan", 11},  {"aqua", 11},     {"light red", 12}, {"light magenta", 13},
    {"pink", 13},        {"yellow", 14},   {"white", 15},     {"bold", 15},
    {"inverse", 112},    {"reverse", 112}, {"blink", 135},    {"underline", 519},
    {"underlined", 519}, {"italic", 263},  {nullptr, -1},
};

// A rebuilt line stops taking characters here, so the code of the trailing colour still
// fits into the line buffer after it.
constexpr size_t HIGH_LINE_LIMIT = BUFFER_SIZE - 19;
} // namespace

// ---- the span finder ----

char *get_fastener(const char *pattern, char *buffer) {
    if (*pattern == '^' || *pattern == '*') return nullptr;
    const char *star = strchr(pattern, '*');
    if (star && star[1]) return nullptr;
    size_t len = star ? static_cast<size_t>(star - pattern) : strlen(pattern);
    assert(len < static_cast<size_t>(BUFFER_SIZE) && "m-txt<BUFFER_SIZE");
    str_copy_n(buffer, pattern, len, BUFFER_SIZE);
    return buffer;
}

// The last occurrence of the n bytes at `seg` that starts at or after `begin` and ends at
// or before `limit`.
static const char *last_occurrence(const char *begin, const char *limit, const char *seg,
                                   size_t n) {
    if (static_cast<size_t>(limit - begin) < n) return nullptr;
    for (const char *q = limit - n;; q--) {
        if (!memcmp(q, seg, n)) return q;
        if (q == begin) return nullptr;
    }
}

/*
 * A highlight pattern is literal text with '*' wildcards and an optional leading '^'.
 * Plain text, or text with one final '*', is decided by its fastener alone: one substring
 * search. Otherwise the span starts at the leftmost occurrence of the first segment (at 0
 * for '^' or a leading '*') and the remaining segments are placed from the right, each at
 * its last occurrence before the one after it, so the span ends at the rightmost
 * occurrence of the last segment (or at the end for a final '*').
 */
bool find(const char *text, const char *pattern, int &from, int &to, const char *fastener) {
    int tlen = static_cast<int>(strlen(text));
    size_t plen = strlen(pattern);
    if (fastener) {
        const char *hit = strstr(text, fastener);
        if (!hit) return false;
        from = static_cast<int>(hit - text);
        to = plen && pattern[plen - 1] == '*' ? tlen - 1
                                              : from + static_cast<int>(strlen(fastener)) - 1;
        return true;
    }

    const char *rest; // the text after the first segment
    const char *p;    // the pattern from the '*' after the first segment
    if (*pattern == '^') {
        const char *seg = pattern + 1;
        const char *star = strchr(seg, '*');
        size_t n = star ? static_cast<size_t>(star - seg) : strlen(seg);
        if (strncmp(text, seg, n)) return false;
        from = 0;
        if (!star) {
            to = static_cast<int>(n) - 1;
            return true;
        }
        rest = text + n;
        p = star;
    } else {
        const char *star = strchr(pattern, '*');
        if (!star) {
            const char *hit = strstr(text, pattern);
            if (!hit) return false;
            from = static_cast<int>(hit - text);
            to = from + static_cast<int>(plen) - 1;
            return true;
        }
        size_t n = static_cast<size_t>(star - pattern);
        const char *hit =
            static_cast<const char *>(memmem(text, static_cast<size_t>(tlen), pattern, n));
        if (!hit) return false;
        from = static_cast<int>(hit - text);
        rest = hit + n;
        p = star;
    }

    while (*p == '*')
        p++;
    if (!*p) {
        to = tlen - 1;
        return true;
    }
    const char *seg_end = p + strlen(p);
    const char *limit = text + tlen;
    bool placed_last = false;
    if (seg_end[-1] == '*') {
        to = tlen - 1;
        placed_last = true;
    }
    for (;;) {
        while (seg_end > p && seg_end[-1] == '*')
            seg_end--;
        if (seg_end == p) return true;
        const char *seg_start = seg_end;
        while (seg_start > p && seg_start[-1] != '*')
            seg_start--;
        size_t n = static_cast<size_t>(seg_end - seg_start);
        const char *hit = last_occurrence(rest, limit, seg_start, n);
        if (!hit) return false;
        if (!placed_last) {
            to = static_cast<int>(hit - text + static_cast<long>(n)) - 1;
            placed_last = true;
        }
        limit = hit;
        seg_end = seg_start;
    }
}

// ---- colour arguments ----

color_t get_high_num(const char *element) {
    if (!*element) return -1;
    if ((*element >= '0' && *element <= '9') || *element == '@' || *element == '#') {
        // a colour code without its tildes; omitted parts come from highcolor
        char code[BUFFER_SIZE];
        str_format(code, BUFFER_SIZE, "~%s~", element);
        const char *p = code;
        color_t c = highcolor;
        if (getcolor(&p, &c, false) && !p[1]) return c;
    }
    for (const colour_name *n = cNames; n->name; n++)
        if (is_abrev(element, n->name)) return n->value;
    return -1;
}

// Elements are separated by '/'. A ',' separates them too (with the white space after it
// skipped): the definition accepts comma lists, so they colour as one sequence.
bool get_high(const char *arg) {
    nhighpattern = 0;
    if (!*arg) return false;
    char element[BUFFER_SIZE];
    const char *p = arg;
    while (nhighpattern < MAX_HIGHPATTERN) {
        const char *end = p;
        while (*end && *end != '/' && *end != ',')
            end++;
        str_copy_n(element, p, static_cast<size_t>(end - p), BUFFER_SIZE);
        highcolor = 7;
        color_t value = get_high_num(element);
        if (value == -1) return false;
        highpattern[nhighpattern++] = value;
        if (!*end) break;
        p = *end == ',' ? space_out(end + 1) : end + 1;
    }
    return true;
}

// A colour argument is valid when the last of its comma-separated parts is a valid list.
static bool valid_colours(const char *arg) {
    bool valid = false;
    char part[BUFFER_SIZE];
    const char *p = arg;
    for (;;) {
        const char *end = strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        str_copy_n(part, p, n, BUFFER_SIZE);
        valid = get_high(space_out(part));
        if (!end) return valid;
        p = end + 1;
    }
}

static void show_colour_table(session *ses) {
    char line[BUFFER_SIZE] = "", name[BUFFER_SIZE], piece[BUFFER_SIZE];
    int i = 0;
    for (const colour_name *n = cNames; n->name; n++) {
        str_format(name, BUFFER_SIZE, "%s~7~, ", n->name);
        if (n->value == 0)
            str_format(piece, BUFFER_SIZE, "~7~%-20s ", name);
        else
            str_format(piece, BUFFER_SIZE, "~%i~%-20s ", n->value, name);
        str_append(line, piece, BUFFER_SIZE);
        if (++i % 4 == 0) {
            zorvek_printf(ses, "%s", line);
            line[0] = '\0';
        }
    }
    str_append(line, "or 0..15:0..7:0..1", BUFFER_SIZE);
    zorvek_printf(ses, "%s", line);
}

// ---- commands ----

void highlight_command(const char *arg, session *ses) {
    char raw[BUFFER_SIZE], colours[BUFFER_SIZE], pattern[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, raw, false);
    prepare_actionalias(raw, colours, ses);
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, pattern, ses);

    if (!*colours) {
        zorvek_printf(ses, "#THESE HIGHLIGHTS HAVE BEEN DEFINED:");
        show_list(ses->highs);
        return;
    }
    if (valid_colours(colours)) {
        if (!*pattern) {
            if (ses->mesvar[MSG_HIGHLIGHT] || ses->mesvar[MSG_ERROR])
                zorvek_eprintf(ses, "#Highlight WHAT?");
            return;
        }
        if (listnode *old = searchnode_list(ses->highs, pattern)) deletenode_list(ses->highs, old);
        char fastener[BUFFER_SIZE];
        insertnode_list(ses->highs, pattern, colours, get_fastener(pattern, fastener), LENGTH);
        hinum++;
        if (ses->mesvar[MSG_HIGHLIGHT])
            zorvek_printf(ses, "#Ok. {%s} is now highlighted %s.", pattern, colours);
        return;
    }
    // While a file is read quietly the whole table would be lost anyway: one line says it.
    if (!puts_echoing && ses->mesvar[MSG_ERROR]) {
        zorvek_eprintf(ses, "#Invalid highlighting color: {%s}", colours);
        return;
    }
    if (strcmp(colours, "list"))
        zorvek_printf(ses, "#Invalid highlighting color, valid colors are:");
    show_colour_table(ses);
}

void unhighlight_command(const char *arg, session *ses) {
    char raw[BUFFER_SIZE], pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, pattern, ses);
    bool removed = false;
    for (listnode *node = ses->highs->next, *next; node; node = next) {
        next = node->next;
        if (!match(pattern, node->left)) continue;
        if (ses->mesvar[MSG_HIGHLIGHT])
            zorvek_printf(ses, "Ok. {%s} is no longer %s.", node->left, node->right);
        deletenode_list(ses->highs, node);
        removed = true;
    }
    if (!removed && ses->mesvar[MSG_HIGHLIGHT])
        zorvek_printf(ses, "#THAT HIGHLIGHT IS NOT DEFINED.");
}

// ---- applying them ----

static bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

static size_t colour_code(char *out, color_t c);

static bool is_word_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

/*
 * A highlight's prepared form holds the signature bits of the literal text that every
 * span it finds contains: its fastener, or else each '*'-separated segment of the pattern.
 * A line whose plain text lacks any of them is not searched for it.
 */
static void prepare_fastener(prepared_pattern &h, const char *fastener) {
    std::vector<uint16_t> need;
    add_needed(fastener, strlen(fastener), need);
    set_needed(h, need);
}

static void prepare_segments(prepared_pattern &h, const char *pattern) {
    std::vector<uint16_t> need;
    const char *seg = pattern + (*pattern == '^');
    for (;;) {
        const char *star = strchr(seg, '*');
        size_t n = star ? static_cast<size_t>(star - seg) : strlen(seg);
        add_needed(seg, n, need);
        if (!star) break;
        seg = star + 1;
    }
    set_needed(h, need);
}

static const prepared_pattern &prepared_highlight(prepared_list &list, size_t &i, listnode *node) {
    // find decides with the fastener alone when there is one
    if (node->pr) return list.at(i, node, node->pr, FASTENER_TAG, prepare_fastener);
    return list.at(i, node, node->left, PATTERN_TAG, prepare_segments);
}

namespace {
struct parsed_colours {
    int n;
    color_t colours[MAX_HIGHPATTERN];
};
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// The colour arguments met on display, each parsed once (at most this many are kept).
constexpr size_t MAX_PARSED = 256;
std::unordered_map<std::string, parsed_colours, text_hash, std::equal_to<>> parsed_arguments;
} // namespace

// get_high for a highlight's colour argument, which is the same for every hit: parsed the
// first time, then copied, leaving highpattern, nhighpattern and highcolor as get_high does.
static bool get_high_again(const char *arg) {
    auto it = parsed_arguments.find(std::string_view(arg));
    if (it != parsed_arguments.end()) {
        nhighpattern = it->second.n;
        memcpy(highpattern, it->second.colours,
               sizeof highpattern[0] * static_cast<size_t>(nhighpattern));
        highcolor = 7;
        return true;
    }
    if (!get_high(arg)) return false;
    if (parsed_arguments.size() >= MAX_PARSED) parsed_arguments.clear();
    parsed_colours &p = parsed_arguments[arg];
    p.n = nhighpattern;
    memcpy(p.colours, highpattern, sizeof highpattern[0] * static_cast<size_t>(nhighpattern));
    return true;
}

// The colour code of a colour, formatted once for each value it is asked for.
static size_t colour_code(char *out, color_t c) {
    struct code {
        char text[15];
        unsigned char len; // 0: not formatted yet
    };
    static code codes[4097]; // -1 .. 4095
    if (c < -1 || c > 4095) return static_cast<size_t>(setcolor(out, c));
    code &k = codes[static_cast<size_t>(c + 1)];
    if (!k.len) {
        char text[32];
        int n = setcolor(text, c);
        memcpy(k.text, text, static_cast<size_t>(n));
        k.len = static_cast<unsigned char>(n);
    }
    memcpy(out, k.text, k.len);
    return k.len;
}

/*
 * Whether the rebuild below, with nothing highlighted, gives the line back as it is: the
 * codes before each character (and at the end) must be none where the colour stays, and
 * else the one code that the rebuild writes for the new colour. Only the tildes need a
 * look, so this is far cheaper than the rebuild. A code in front of a UTF-8 continuation
 * byte, or a line the rebuild would cut, is left to the rebuild.
 */
static bool rebuilds_as_itself(const char *line) {
    color_t current = -1, last = -1; // the colour in force; that of the last character
    const char *group = nullptr;     // the codes since the last character: where they begin,
    int codes = 0;                   // how many, and where the last one ends
    const char *group_end = nullptr;
    bool any_plain = false;
    auto group_fits = [&] {
        if (current == last) return codes == 0;
        if (codes != 1) return false;
        char code[32];
        size_t n = colour_code(code, current);
        return static_cast<size_t>(group_end - group) == n && !memcmp(group, code, n);
    };
    for (const char *p = line;;) {
        const char *tilde = strchrnul(p, '~');
        if (tilde > p) { // characters up to the tilde
            if (!group_fits() || (codes && is_continuation(*p))) return false;
            last = current;
            codes = 0;
            any_plain = true;
        }
        if (!*tilde) break;
        const char *q = tilde;
        if (!getcolor(&q, &current, true)) { // a lone tilde is a character
            if (!group_fits() || (codes && is_continuation(*tilde))) return false;
            last = current;
            codes = 0;
            any_plain = true;
            p = tilde + 1;
            continue;
        }
        if (!codes++) group = tilde;
        group_end = q + 1;
        p = q + 1;
    }
    return !any_plain || group_fits();
}

/*
 * The line is split into its plain text and one colour per character (the colour codes
 * removed); each highlight, shorter patterns first, recolours its whole-word spans; then
 * the line is rebuilt with one colour code at each change of colour. A line that a gag
 * turned into the gag marker stays untouched, so it stays hidden. So does a line without
 * colour codes that no highlight coloured, as its rebuilt form is the line itself.
 */
void do_all_high(char *line, session *ses) {
    if (line[0] == GAG[0] && !strcmp(line, GAG)) return; // every line comes here
    listnode *head = ses->highs;
    if (!head->next && strlen(line) <= HIGH_LINE_LIMIT && rebuilds_as_itself(line)) return;
    // No command runs in here, so one set of buffers serves every call.
    static char plain[BUFFER_SIZE];
    static color_t colour[BUFFER_SIZE];
    int n = 0;
    color_t current = -1;
    bool had_codes = false;
    for (const char *p = line; *p; p++) {
        if (*p == '~' && getcolor(&p, &current, true)) { // p is on the closing tilde
            had_codes = true;
            continue;
        }
        plain[n] = *p;
        colour[n++] = current;
    }
    plain[n] = '\0';
    if (!n) return;

    bool coloured = false;
    if (head->next) {
        text_signature sig;
        make_signature(plain, sig);
        prepared_walk walk(head, sig, nullptr, prepared_highlight);
        listnode *node;
        const prepared_pattern *h;
        while (walk.next(node, h)) {
            if (!has_needed(sig, *h)) continue;
            int pos = 0;
            while (pos < n) {
                int f, t;
                if (!find(plain + pos, node->left, f, t, node->pr) || !get_high_again(node->right))
                    break;
                int from = pos + f, to = pos + t;
                bool inside_word =
                    to < from ||
                    (from > 0 && is_word_char(plain[from]) && is_word_char(plain[from - 1])) ||
                    (is_word_char(plain[to]) && is_word_char(plain[to + 1]));
                if (!inside_word) {
                    // the sequence steps once per character, so every byte of one gets its colour
                    int step = -1;
                    for (int k = from; k <= to; k++) {
                        if (k == from || !is_continuation(plain[k])) step++;
                        colour[k] = highpattern[step % nhighpattern];
                    }
                    coloured = true;
                }
                // an empty span (a bare '^') must still move on
                pos = to >= from ? to + 1 : from + 1;
            }
        }
    }
    if (!had_codes && !coloured && static_cast<size_t>(n) <= HIGH_LINE_LIMIT) return;

    // A character is rebuilt whole, in the colour of its first byte, so neither a colour code
    // nor the cut can fall inside it.
    char rebuilt[BUFFER_SIZE];
    size_t len = 0;
    color_t last = -1;
    // the code of an extended colour at the end is longer than the room kept for it
    char tail[32];
    const size_t tail_len = color_is_extended(current) ? colour_code(tail, current) : 0;
    const size_t limit =
        tail_len ? std::min(HIGH_LINE_LIMIT, size_t{BUFFER_SIZE} - 1 - tail_len) : HIGH_LINE_LIMIT;
    for (int k = 0, next; k < n; k = next) {
        next = k + 1;
        while (next < n && next - k < 4 && is_continuation(plain[next]))
            next++;
        char code[32];
        size_t code_len = colour[k] != last ? colour_code(code, colour[k]) : 0;
        size_t bytes = static_cast<size_t>(next - k);
        if (len + code_len + bytes > limit) break;
        memcpy(rebuilt + len, code, code_len);
        len += code_len;
        memcpy(rebuilt + len, plain + k, bytes);
        len += bytes;
        last = colour[k];
    }
    if (current != last) len += colour_code(rebuilt + len, current);
    rebuilt[len] = '\0';
    memcpy(line, rebuilt, len + 1);
}

void dohighlights_command(const char *arg, session *ses) {
    char name[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, name, false, ses);
    get_arg(arg, text, true, ses);
    if (!*name || !*text) {
        zorvek_eprintf(ses, "#Syntax: #dohighlights <var> <text>");
        return;
    }
    do_all_high(text, ses);
    set_variable(name, text, ses);
}
