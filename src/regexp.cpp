// #grep: the regular-expression counterpart of #match, on POSIX extended expressions, with
// the groups of the match bound to %0..%9, and its inline form for expressions.
#include "zorvek.h"

#include <memory>
#include <regex.h>

/*
 * The C library compiles a run of repetition operators after one atom ("a+++++") into a
 * machine that doubles with every '+': 25 of them take gigabytes. A run means what one
 * operator means (only '+': '+'; only '?': '?'; any mix or a '*': '*'), so each run is
 * folded to that one before compiling. Bracket expressions and escaped characters are
 * copied as they are; an operator with no atom before it is left for the library.
 */
static void fold_repetitions(const char *pattern, char *out) {
    text_writer w(out);
    bool after_atom = false;
    for (const char *p = pattern; *p;) {
        char c = *p;
        if (c == '\\' && p[1]) {
            w.put(p, 2);
            p += 2;
            after_atom = true;
        } else if (c == '[') {
            const char *q = p + 1;
            if (*q == '^') q++;
            if (*q == ']') q++;
            while (*q && *q != ']') {
                // a class such as [:digit:] inside the brackets ends at its own ']'
                const char *end =
                    *q == '[' && q[1] && strchr(":.=", q[1]) ? strchr(q + 2, ']') : nullptr;
                q = end ? end + 1 : q + 1;
            }
            if (*q) q++;
            w.put(p, static_cast<size_t>(q - p));
            p = q;
            after_atom = true;
        } else if ((c == '+' || c == '*' || c == '?') && after_atom) {
            bool plus = false, question = false, star = false;
            for (; *p == '+' || *p == '*' || *p == '?'; p++)
                (*p == '+' ? plus : *p == '?' ? question : star) = true;
            w.put(star || (plus && question) ? '*' : plus ? '+' : '?');
            after_atom = false;
        } else {
            w.put(c);
            p++;
            after_atom = c != '(' && c != '|';
        }
    }
    w.done();
}

bool check_regexp(const char *line, const char *pattern, pvars_t *vars, session *ses) {
    regex_t re;
    char folded[BUFFER_SIZE];
    fold_repetitions(pattern, folded);
    if (regcomp(&re, folded, REG_EXTENDED | (vars ? 0 : REG_NOSUB))) {
        zorvek_eprintf(ses, "#invalid regular expression: {%s}", pattern);
        return false;
    }
    regmatch_t groups[10];
    bool matched = !regexec(&re, line, vars ? 10 : 0, vars ? groups : nullptr, 0);
    regfree(&re);
    if (matched && vars) {
        for (int i = 0; i < 10; i++) {
            if (groups[i].rm_so < 0)
                (*vars)[i][0] = '\0';
            else
                str_copy_n((*vars)[i], line + groups[i].rm_so,
                           static_cast<size_t>(groups[i].rm_eo - groups[i].rm_so), BUFFER_SIZE);
            make_inert((*vars)[i]); // outside text: never expanded again
        }
    }
    return matched;
}

void grep_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], line[BUFFER_SIZE], commands[BUFFER_SIZE];
    arg = get_arg(arg, pattern, false, ses);
    arg = get_arg(arg, line, false, ses);
    arg = get_arg_in_braces(arg, commands, false);
    if (!*pattern || !*commands) {
        zorvek_eprintf(ses,
                       "#ERROR: valid syntax is: #grep <pattern> <line> <command> [#else ...]");
        return;
    }
    // Heap, not stack: #grep may nest as deep as the parser allows.
    auto captures = std::make_unique<pvars_t>();
    bool matched = check_regexp(line, pattern, captures.get(), ses);
    if (matched) {
        scoped_set match_slots(pvars, captures.get());
        parse_input(commands, true, ses);
    }
    run_else_chain(arg, matched, "grep", ses);
}

int grep_inline(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE], line[BUFFER_SIZE];
    arg = get_arg(arg, pattern, false, ses);
    get_arg(arg, line, true, ses);
    if (!*pattern) {
        zorvek_eprintf(ses, "#ERROR: valid syntax is: (#grep <pattern> <line>)");
        return 0;
    }
    return check_regexp(line, pattern, nullptr, ses) ? 1 : 0;
}
