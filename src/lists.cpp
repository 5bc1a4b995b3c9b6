// List commands: lists are plain texts of items (brace groups or words) kept in
// variables. Measuring, searching, splitting, filtering, sorting, compressing and
// expanding them, iterating over them with #foreach, and their inline forms.
#include "zorvek.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

static const char *read_item(const char *p, char *item) {
    return get_arg_in_braces(p, item, false);
}

static void trim(char *text) {
    char *start = text;
    while (isaspace(static_cast<unsigned char>(*start)))
        start++;
    size_t len = strlen(start);
    while (len && isaspace(static_cast<unsigned char>(start[len - 1])))
        len--;
    memmove(text, start, len);
    text[len] = '\0';
}

static void store_number(const char *name, long long value, session *ses) {
    char num[32];
    str_format(num, sizeof num, "%lld", value);
    set_variable(name, num, ses);
}

void put_item(text_writer &out, const char *item, bool brace_empty) {
    if (!isatom(item) || (brace_empty && !*item)) {
        out.put('{');
        out.put(item);
        out.put('}');
    } else {
        out.put(item);
    }
}

bool isatom(const char *text) {
    return !strchr(text, ' ');
}

// Every read of an item counts, so a list ending in white space has a last, empty, item.
static int count_items(const char *list) {
    if (!*list) return 0;
    char item[BUFFER_SIZE];
    int n = 0;
    do {
        list = read_item(list, item);
        n++;
    } while (*list);
    return n;
}

// An empty list is read as one empty item, which a pattern such as "*" finds.
static int find_item(const char *pattern, const char *list) {
    char item[BUFFER_SIZE];
    int n = 0;
    do {
        list = read_item(list, item);
        n++;
        if (match(pattern, item)) return n;
    } while (*list);
    return 0;
}

void listlength_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Error - Syntax: #listlength {dest var} {list}");
        return;
    }
    store_number(dest, count_items(list), ses);
}

int listlength_inline(const char *arg, session *ses) {
    char list[BUFFER_SIZE];
    get_arg(arg, list, false, ses);
    return count_items(list);
}

void finditem_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], pattern[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    arg = get_arg(arg, pattern, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Error - Syntax: #finditem {dest var} {item} {list}");
        return;
    }
    store_number(dest, find_item(pattern, list), ses);
}

int finditem_inline(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, pattern, false, ses);
    get_arg(arg, list, true, ses);
    return find_item(pattern, list);
}

void getitem_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], num[BUFFER_SIZE], list[BUFFER_SIZE], item[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    arg = get_arg(arg, num, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest || !*num) {
        zorvek_eprintf(ses,
                       "#Error - Syntax: #getitem {destination variable} {item number} {list}");
        return;
    }
    int n;
    if (!read_int_arg(num, &n)) {
        zorvek_eprintf(ses, "#Error in #getitem - expected a _number_ as item number, got {%s}.",
                       num);
        return;
    }
    if (n < 1) {
        zorvek_eprintf(ses, "#Error getitem: index must be >0, got %d", n);
        return;
    }
    // Reads past the end of the list give empty items: stop there instead of making them.
    const char *p = list;
    *item = '\0';
    for (int i = 1; i <= n; i++) {
        if (i > 1 && !*p) {
            *item = '\0';
            break;
        }
        p = read_item(p, item);
    }
    set_variable(dest, item, ses);
    if (!*item && ses->mesvar[MSG_VARIABLE]) zorvek_printf(ses, "#Item doesn't exist!");
}

void isatom_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], text[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    get_arg(arg, text, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Syntax: #isatom <dest. var> <list>");
        return;
    }
    set_variable(dest, isatom(text) ? "1" : "0", ses);
}

int isatom_inline(const char *arg, session *ses) {
    char text[BUFFER_SIZE];
    get_arg(arg, text, true, ses);
    return isatom(text);
}

// A head that is one brace group loses its braces; a brace opened at its start and never
// closed is reported and the head kept as it is.
static void simplify_head(char *head, session *ses) {
    if (*head != '{') return;
    int depth = 0;
    char *p = head;
    for (; *p; p++) {
        if (*p == '{')
            depth++;
        else if (*p == '}' && --depth == 0)
            break;
    }
    if (!*p) {
        zorvek_eprintf(ses, "Unmatched braces error - too many '%c'", '{');
        return;
    }
    if (p[1]) return;
    size_t inner = static_cast<size_t>(p - head - 1);
    memmove(head, head + 1, inner);
    head[inner] = '\0';
}

void splitlist_command(const char *arg, session *ses) {
    char headvar[BUFFER_SIZE], tailvar[BUFFER_SIZE], list[BUFFER_SIZE], size[BUFFER_SIZE];
    arg = get_arg(arg, headvar, false, ses);
    arg = get_arg(arg, tailvar, false, ses);
    arg = get_arg(arg, list, true, ses);
    get_arg(arg, size, false, ses);
    if (!*headvar && !*tailvar) {
        zorvek_eprintf(ses, "#Error - Syntax: #splitlist {head variable} {tail variable} "
                            "{list} [{head size}]");
        return;
    }
    int n = 1;
    if (*size) {
        if (!read_int_arg(size, &n)) {
            zorvek_eprintf(ses, "#Error in #splitlist - head size has to be number>=0, got {%s}.",
                           size);
            return;
        }
        if (n < 0) {
            zorvek_eprintf(ses, "#Error in #splitlist - head size could not be negative, got {%d}.",
                           n);
            return;
        }
    }
    char head[BUFFER_SIZE] = "", tail[BUFFER_SIZE] = "";
    if (*list) {
        char item[BUFFER_SIZE];
        const char *p = list;
        for (int i = 0; i < n && *p; i++)
            p = read_item(p, item);
        str_copy_n(head, list, static_cast<size_t>(p - list), BUFFER_SIZE);
        str_copy(tail, p, BUFFER_SIZE);
        trim(head);
        trim(tail);
        simplify_head(head, ses);
    }
    if (*headvar) set_variable(headvar, head, ses);
    if (*tailvar) set_variable(tailvar, tail, ses);
}

void deleteitems_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], list[BUFFER_SIZE], pattern[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    arg = get_arg(arg, list, false, ses);
    get_arg(arg, pattern, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Error - Syntax: #deleteitem {dest. variable} {list} {item}");
        return;
    }
    char result[BUFFER_SIZE], item[BUFFER_SIZE];
    text_writer out(result, MAX_TEXT);
    bool first = true;
    for (const char *p = list; *p;) {
        p = read_item(p, item);
        if (match(pattern, item)) continue;
        if (!first) out.put(' ');
        first = false;
        put_item(out, item, false);
    }
    out.done();
    set_variable(dest, result, ses);
}

// The written list may outgrow the one read (empty items gain braces): it is cut at the
// end of the buffer.
void sortlist_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#SYNTAX: sortlist var {list}");
        return;
    }
    std::vector<std::string> items;
    char item[BUFFER_SIZE];
    for (const char *p = list; *p;) {
        p = read_item(p, item);
        items.emplace_back(item);
    }
    std::sort(items.begin(), items.end(), [](const std::string &a, const std::string &b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    });
    char result[BUFFER_SIZE];
    text_writer out(result, MAX_TEXT);
    for (size_t i = 0; i < items.size() && !out.cut(); i++) {
        if (i) out.put(' ');
        put_item(out, items[i].c_str(), true);
    }
    out.done();
    set_variable(dest, result, ses);
}

// Reads the next item of a counted list (#collate, #expand): an optional decimal count
// stands directly before the item; a count with nothing directly after it is dropped.
// Counts beyond the int range are held at its top. False at the end of the list.
static bool read_counted(const char *&p, char *item, int &count) {
    for (;;) {
        p = space_out(p);
        if (!*p) return false;
        count = 1;
        if (*p >= '0' && *p <= '9') {
            int c = 0;
            for (; *p >= '0' && *p <= '9'; p++) {
                int d = *p - '0';
                c = c > (INT_MAX - d) / 10 ? INT_MAX : c * 10 + d;
            }
            if (!*p || isaspace(static_cast<unsigned char>(*p))) continue;
            count = c;
        }
        p = read_item(p, item);
        return true;
    }
}

static void write_run(text_writer &out, const char *item, long long total, bool &first) {
    if (!first) out.put(' ');
    first = false;
    if (total > 1) {
        char num[32];
        str_format(num, sizeof num, "%d", static_cast<int>(std::min<long long>(total, INT_MAX)));
        out.put(num);
    }
    put_item(out, item, false);
}

void collate_command(const char *arg, session *ses) {
    char dest[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Error - Syntax: #collate {dest var} {list}");
        return;
    }
    char result[BUFFER_SIZE], item[BUFFER_SIZE], run[BUFFER_SIZE];
    text_writer out(result, MAX_TEXT);
    bool have_run = false, first = true;
    long long total = 0;
    int count;
    const char *p = list;
    while (read_counted(p, item, count)) {
        if (!count) continue;
        if (have_run && !strcmp(run, item)) {
            total += count;
            continue;
        }
        if (have_run) write_run(out, run, total, first);
        str_copy(run, item, BUFFER_SIZE);
        total = count;
        have_run = true;
    }
    if (have_run) write_run(out, run, total, first);
    out.done();
    set_variable(dest, result, ses);
}

// Each copy goes out with a space before it; the first space is dropped at the end. A
// result that would not leave room for that space in the buffer is refused.
void expand_command(const char *arg, session *ses) {
    constexpr int MAX_COPIES = 2048;
    char dest[BUFFER_SIZE], list[BUFFER_SIZE];
    arg = get_arg(arg, dest, false, ses);
    get_arg(arg, list, true, ses);
    if (!*dest) {
        zorvek_eprintf(ses, "#Error - Syntax: #expand {dest var} {list}");
        return;
    }
    char result[BUFFER_SIZE], item[BUFFER_SIZE];
    text_writer out(result, MAX_TEXT);
    int count;
    const char *p = list;
    while (out.len() < static_cast<size_t>(MAX_TEXT) && read_counted(p, item, count)) {
        for (int i = 0;
             i < std::min(count, MAX_COPIES) && out.len() < static_cast<size_t>(MAX_TEXT); i++) {
            out.put(' ');
            put_item(out, item, false);
        }
    }
    if (out.len() >= static_cast<size_t>(MAX_TEXT)) {
        zorvek_eprintf(ses, "#ERROR: expanded line too long in {%s}", list);
        return;
    }
    out.done();
    set_variable(dest, out.len() ? result + 1 : result, ses);
}

/*
 * #foreach runs its commands once per item with a slot set of its own: %0 is the item and
 * %1..%9 the item's own first nine items. Like an alias body, a single command that names
 * no slot gets the item appended (in_alias). The commands may switch sessions; each run
 * goes on in the session the previous one left.
 */
session *foreach_command(const char *arg, session *ses) {
    char list[BUFFER_SIZE], cmds[BUFFER_SIZE];
    // The items are handed on as arguments: captured text in them stays inert.
    arg = get_script_arg(arg, list, false, ses);
    get_arg_in_braces(arg, cmds, true);
    if (!*cmds) {
        zorvek_eprintf(ses, "#SYNTAX: foreach {list} command");
        return ses;
    }
    if (!*list) return ses;
    slot_frame slots;
    scoped_set item_slots(pvars, slots.get());
    const char *p = list;
    do {
        p = read_item(p, (*slots)[0]);
        const char *q = (*slots)[0];
        int i = 1;
        for (; i < 10 && *(q = space_out(q)); i++)
            q = read_item(q, (*slots)[i]);
        for (; i < 10; i++) // what the item does not fill is empty
            (*slots)[i][0] = '\0';
        in_alias = true;
        ses = parse_input(cmds, true, ses);
    } while (*p && recursion <= MAX_RECURSION + 1);
    return ses;
}

session *forall_command(const char *arg, session *ses) {
    return foreach_command(arg, ses);
}
