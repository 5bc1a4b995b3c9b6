// #grep: the regular-expression counterpart of #match, on POSIX extended expressions, with
// the groups of the match bound to %0..%9, and its inline form for expressions.
#include "zorvek.h"

#include <memory>
#include <regex.h>

bool check_regexp(const char *line, const char *pattern, pvars_t *vars, session *ses) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED | (vars ? 0 : REG_NOSUB))) {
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
