// The command parser: splits command lines at unbraced semicolons, substitutes
// arguments and variables, and dispatches each command to a client command, a session,
// a repetition, an alias, a speedwalk, a route shortcut or the server. Also the
// argument readers every command handler uses, and the registry of commands.
#include "zorvek.h"

#include <climits>
#include <memory>

int recursion = 0;
bool in_alias = false;
hashtable *commands = nullptr;
hashtable *c_commands = nullptr;

bool isaspace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

const char *space_out(const char *s) {
    while (isaspace(static_cast<unsigned char>(*s)))
        s++;
    return s;
}

// Copies text up to `stop` outside braces: at depth 0 exactly, or (with `below`) at any
// depth not above 0. Braces are copied and counted. A backslash protects the character
// after it; with `keep_escapes` both are copied so later readers still see the escape,
// otherwise only the protected character is. A backslash at the very end ends the text
// (and is copied only with `keep_escapes`).
static const char *copy_unbraced(const char *s, text_writer &out, char stop, bool below,
                                 bool keep_escapes) {
    int depth = 0;
    while (*s && !(*s == stop && (below ? depth <= 0 : depth == 0))) {
        if (*s == '\\') {
            if (keep_escapes) out.put(*s);
            if (!*++s) break;
            out.put(*s++);
            continue;
        }
        if (*s == '{')
            depth++;
        else if (*s == '}')
            depth--;
        out.put(*s++);
    }
    out.done();
    return s;
}

const char *get_arg_in_braces(const char *s, char *arg, bool allow_spaces) {
    s = space_out(s);
    text_writer out(arg);
    if (*s == '{') {
        const char *open = s;
        int depth = 1;
        s++;
        while (*s) {
            if (*s == '{')
                depth++;
            else if (*s == '}' && --depth == 0)
                break;
            out.put(*s++);
        }
        out.done();
        if (!*s) {
            zorvek_eprintf(nullptr, "#Unmatched braces error! Bad argument is \"%s\".", open);
            return s;
        }
        return s + 1;
    }
    if (!allow_spaces) {
        bool quoted = false;
        while (*s && (quoted || *s != ' ')) {
            if (*s == '"') {
                quoted = !quoted;
                s++;
            } else if (*s == '\\') {
                if (!*++s) break;
                out.put(*s++);
            } else {
                out.put(*s++);
            }
        }
        out.done();
        return s;
    }
    return copy_unbraced(s, out, ';', false, false);
}

const char *get_arg_with_spaces(const char *s, char *arg) {
    return get_arg_in_braces(s, arg, true);
}

const char *get_arg_stop_spaces(const char *s, char *arg) {
    return get_arg_in_braces(s, arg, false);
}

const char *get_script_arg(const char *s, char *arg, bool allow_spaces, session *ses) {
    char raw[BUFFER_SIZE];
    s = get_arg_in_braces(s, raw, allow_spaces);
    if (!*raw) {
        *arg = '\0';
        return s;
    }
    prepare_script(raw, arg, ses);
    return s;
}

// The last substitution a command's argument sees: what it holds is plain text now.
const char *get_arg(const char *s, char *arg, bool allow_spaces, session *ses) {
    s = get_script_arg(s, arg, allow_spaces, ses);
    plain_text(arg);
    return s;
}

const char *get_arg_all(const char *s, char *arg) {
    text_writer out(arg);
    return copy_unbraced(space_out(s), out, ';', false, true);
}

const char *get_inline(const char *s, char *arg) {
    text_writer out(arg);
    return copy_unbraced(space_out(s), out, ')', true, true);
}

const char *get_command(const char *s, char *arg) {
    text_writer out(arg);
    bool quoted = false;
    while (*s && (quoted || (*s != ' ' && *s != '\t' && *s != ';'))) {
        if (*s == '"') {
            quoted = !quoted;
            s++;
        } else if (*s == '\\') {
            if (!*++s) break;
            out.put(*s++);
        } else {
            out.put(*s++);
        }
    }
    out.done();
    return s;
}

int yes_no(const char *text) {
    if (!*text) return -2;
    if (!strcmp(text, "0") || !strcasecmp(text, "NO") || !strcasecmp(text, "OFF") ||
        !strcasecmp(text, "FALSE"))
        return 0;
    if (!strcmp(text, "1") || !strcasecmp(text, "YES") || !strcasecmp(text, "ON") ||
        !strcasecmp(text, "TRUE"))
        return 1;
    return -1;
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
// The slots live on the heap: 40 KiB per nesting level would crowd the stack.
static session *invoke_alias(const char *body, const char *arg, session *ses) {
    auto slots = std::make_unique<pvars_t>();
    str_copy((*slots)[0], arg, BUFFER_SIZE);
    const char *p = arg;
    for (int i = 1; i < 10; i++) {
        p = get_arg_in_braces(p, (*slots)[i], false);
    }
    pvars_t *saved = pvars;
    pvars = slots.get();
    in_alias = true;
    char copy[BUFFER_SIZE];
    str_copy(copy, body, BUFFER_SIZE);
    session *result = parse_input(copy, true, ses);
    pvars = saved;
    return result;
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

static session *client_command(const char *rest, const char *arg, session *ses) {
    if (session *target = find_session(rest)) return session_word(target, arg, ses);
    if (*rest >= '0' && *rest <= '9') return repeat_command(rest, arg, ses);
    char lower[BUFFER_SIZE];
    str_copy(lower, rest, BUFFER_SIZE);
    for (char *p = lower; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    if (void *h = get_hash(c_commands, lower)) return reinterpret_cast<t_c_command>(h)(arg, ses);
    if (void *h = get_hash(commands, lower)) {
        reinterpret_cast<t_command>(h)(arg, ses);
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
    goto_command(buf, ses);
}

// Substitutes one text: argument slots (when in force) and then variables.
static void substitute(char *text, char *scratch, session *ses) {
    if (pvars) {
        substitute_args(text, scratch);
        substitute_myvars(scratch, text, ses);
    } else {
        str_copy(scratch, text, BUFFER_SIZE);
        substitute_myvars(scratch, text, ses);
    }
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

// Sends a line unparsed (verbatim mode, the verbatim character).
static void send_verbatim(const char *line, session *ses) {
    char plain[BUFFER_SIZE];
    str_copy(plain, line, BUFFER_SIZE);
    plain_text(plain);
    write_line_mud(plain, ses);
}

session *parse_input(const char *input, bool override_verbatim, session *ses) {
    if (++recursion > MAX_RECURSION) {
        in_alias = false;
        if (recursion == MAX_RECURSION + 1) zorvek_eprintf(ses, "#TOO DEEP RECURSION.");
        recursion = 3 * (MAX_RECURSION + 1);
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
        recursion--;
        return ses;
    }
    if (*input == zorvek_char && is_abrev(input + 1, "verbatim")) {
        verbatim_command("", ses);
        recursion--;
        return ses;
    }
    if (ses != nullsession) {
        if (ses->verbatim && !override_verbatim) {
            send_verbatim(input, ses);
            recursion--;
            return ses;
        }
        if (*input == verbatim_char) {
            send_verbatim(input + 1, ses);
            recursion--;
            return ses;
        }
    }

    char command[BUFFER_SIZE], arg[BUFFER_SIZE], scratch[BUFFER_SIZE];
    const char *p = input;
    while (*p) {
        if (*p == ';') {
            p++;
            while (*p && (*p == ';' || isaspace(static_cast<unsigned char>(*p))))
                p++;
            if (!*p) break;
        }
        p = get_command(p, command);
        int nsp = 0;
        while (p[nsp] == ' ')
            nsp++;
        p = get_arg_all(p, arg);
        substitute(command, scratch, ses);
        substitute(arg, scratch, ses);

        if (recursion > MAX_RECURSION + 1) return ses;
        if (in_alias) {
            if (!*p && pvars && *(*pvars)[0]) append_alias_args(command, arg);
            in_alias = false;
        }
        if (aborting) {
            aborting = false;
            recursion--;
            return ses;
        }
        debuglog_text(ses, hidden ? PASSWORD_PLACEHOLDER : command);

        const char *body;
        if (*command == zorvek_char) {
            ses = client_command(command + 1, arg, ses);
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
    recursion--;
    aborting = false;
    return ses;
}

// ---- the registry ----

void add_command(hashtable *table, const char *name, void *handler) {
    if (get_hash(commands, name) || get_hash(c_commands, name)) {
        fprintf(stderr, "Cannot add command: {%s}.\n", name);
        exit(1);
    }
    char prefix[BUFFER_SIZE];
    str_copy(prefix, name, BUFFER_SIZE);
    for (size_t len = strlen(prefix); len > 0; len--) {
        prefix[len] = '\0';
        if (!get_hash(commands, prefix) && !get_hash(c_commands, prefix))
            set_hash_nostring(table, prefix, static_cast<char *>(handler));
    }
}

namespace {
struct command_entry {
    const char *name;
    void *handler;
    bool returns_session;
};
} // namespace

#define CMD(n)                                                                                     \
    { #n, reinterpret_cast < void *>(n##_command), false }
#define CCMD(n)                                                                                    \
    { #n, reinterpret_cast < void *>(n##_command), true }

// The order decides the abbreviations: a prefix belongs to the first command registered
// with it, so "#a" is all, "#e" is event, "#t" is textin and "#v" is verbatim.
static const command_entry registry[] = {
    CMD(end),
    CMD(unlink),
    CCMD(all),
    CCMD(session),
    CCMD(sslsession),
    CCMD(read),
    CCMD(run),
    CCMD(zap),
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
    CCMD(foreach),
    CCMD(forall),
    CMD(firstupper),
    CMD(firstlower),
    CMD(help),
    CMD(highlight),
    CMD(history),
    CCMD(if),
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
    CCMD(strcmp),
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
    CCMD(ifexists),
    CCMD(ifstrequal),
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
    CMD(backlog),
    CMD(replay),
    CCMD(reconnect),
    CMD(autoreconnect),
};

#undef CMD
#undef CCMD

const int command_count = static_cast<int>(sizeof registry / sizeof registry[0]);

const char *command_name(int i) {
    return i >= 0 && i < command_count ? registry[i].name : nullptr;
}

void init_parse() {
    commands = init_hash();
    c_commands = init_hash();
    // end and unlink answer only to their full names: nobody should end the program or
    // delete a file with an abbreviation typed by accident.
    set_hash_nostring(commands, "end", static_cast<char *>(registry[0].handler));
    set_hash_nostring(commands, "unlink", static_cast<char *>(registry[1].handler));
    for (int i = 2; i < command_count; i++)
        add_command(registry[i].returns_session ? c_commands : commands, registry[i].name,
                    registry[i].handler);
}
