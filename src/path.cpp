// Walked paths: the movement commands a session sends (those defined with #pathdir) are
// kept with their reverses as the parser sends them (check_insert_path), so the way can be
// shown, walked back with #return or saved as an alias.
#include "zorvek.h"

#include <string>
#include <vector>

static bool refuse_null(session *ses);
static listnode *last_move(session *ses);
static bool listed(const session *ses, const listnode *node);
static void forget_move(session *ses, listnode *node);
static bool read_return_count(const char *text, int *count, const session *ses);

// The longest saved walk and path list: ten bytes short of a buffer, like every
// substituted text, so the closing brace and the line end still fit.
static constexpr size_t MAX_SAVED = MAX_SUBST - 1;

static bool refuse_null(session *ses) {
    if (ses != nullsession) return false;
    zorvek_puts("#No session active => NO PATH!", ses);
    return true;
}

static listnode *last_move(session *ses) {
    listnode *node = ses->path->next;
    while (node && node->next)
        node = node->next;
    return node;
}

static bool listed(const session *ses, const listnode *node) {
    for (const listnode *n = ses->path->next; n; n = n->next)
        if (n == node) return true;
    return false;
}

static void forget_move(session *ses, listnode *node) {
    deletenode_list(ses->path, node);
    ses->path_length--;
}

void mark_command(const char *, session *ses) {
    if (refuse_null(ses)) return;
    kill_list(ses->path);
    ses->path = init_list();
    ses->path_length = 0;
    ses->no_return = 0;
    if (ses->mesvar[MSG_PATH]) zorvek_puts("#Beginning of path marked.", ses);
}

void map_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_printf(ses, "#No session active => NO PATH!");
        return;
    }
    char raw[BUFFER_SIZE], move[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, move, ses);
    check_insert_path(move, ses);
}

void unmap_command(const char *, session *ses) {
    if (refuse_null(ses)) return;
    listnode *last = last_move(ses);
    if (!last) {
        zorvek_puts("#No move to forget!", ses);
        return;
    }
    forget_move(ses, last);
    if (ses->mesvar[MSG_PATH]) zorvek_puts("#Ok.  Forgot that move.", ses);
}

// The moves fill lines of the screen's width less ten columns; each line is shown
// without its last character, the ';' after its last move. All lines are made before the
// first is shown: an action on one may forget the path (#mark, #killall) or close the
// session, and what is shown is the path as it was when asked for.
void path_command(const char *, session *ses) {
    if (refuse_null(ses)) return;
    static const char head[] = "#Path:  ";
    const long width = COLS ? COLS - 10 : MAX_SUBST;
    std::vector<std::string> lines;
    char line[BUFFER_SIZE];
    str_copy(line, head, BUFFER_SIZE);
    for (listnode *node = ses->path->next; node; node = node->next) {
        size_t len = strlen(line);
        if (static_cast<long>(len + strlen(node->left)) > width) {
            lines.emplace_back(line, len - 1);
            str_copy(line, head, BUFFER_SIZE);
        }
        str_append(line, node->left, BUFFER_SIZE);
        str_append(line, ";", BUFFER_SIZE);
    }
    lines.emplace_back(line, strlen(line) - 1);
    for (const std::string &text : lines) {
        if (!session_alive(ses)) return;
        zorvek_puts(text.c_str(), ses);
    }
}

// Empty means one move, all (or ALL) every move; otherwise a plain decimal count.
static bool read_return_count(const char *text, int *count, const session *ses) {
    if (!*text) {
        *count = 1;
        return true;
    }
    if (!strcmp(text, "all") || !strcmp(text, "ALL")) {
        *count = ses->path_length;
        return true;
    }
    long n = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        if (n <= MAX_PATH_LENGTH) n = n * 10 + (*p - '0');
    }
    *count = n < MAX_PATH_LENGTH ? static_cast<int>(n) : MAX_PATH_LENGTH;
    return true;
}

// Each reverse runs as typed input (aliases apply) while recording is off. It may do
// anything, even forget the path or close the session, so the move is looked up again
// before it is removed, and a closed session ends the walk.
void return_command(const char *arg, session *ses) {
    if (refuse_null(ses)) return;
    if (!ses->path_length) {
        zorvek_eprintf(ses, "#No place to return from!");
        return;
    }
    char text[BUFFER_SIZE];
    get_arg_in_braces(arg, text, true);
    int count;
    if (!read_return_count(text, &count, ses)) {
        zorvek_eprintf(ses, "#return [<num>|all], got {%s}", text);
        return;
    }
    if (count > ses->path_length) count = ses->path_length;
    for (int i = 0; i < count; i++) {
        listnode *move = last_move(ses);
        if (!move) return;
        char reverse[BUFFER_SIZE];
        str_copy(reverse, move->right, BUFFER_SIZE);
        return_flag = false;
        parse_input(reverse, false, ses);
        return_flag = true;
        if (!session_alive(ses)) return;
        if (listed(ses, move)) forget_move(ses, move);
    }
}

void savepath_command(const char *arg, session *ses) {
    if (ses == nullsession) {
        zorvek_printf(ses, "#No session active => NO PATH TO SAVE!");
        return;
    }
    char name[BUFFER_SIZE];
    get_arg_in_braces(arg, name, false);
    if (!*name) {
        zorvek_eprintf(ses, "#Syntax: savepath <alias>");
        return;
    }
    if (!ses->path_length) {
        zorvek_eprintf(ses, "#No path to save!");
        return;
    }
    char text[BUFFER_SIZE];
    str_format(text, BUFFER_SIZE, "%calias {%s} {", zorvek_char, name);
    bool first = true;
    for (listnode *node = ses->path->next; node; node = node->next) {
        size_t len = strlen(text), add = strlen(node->left) + (first ? 0 : 1);
        if (len + add > MAX_SAVED) {
            zorvek_eprintf(ses, "#Error - buffer too small to contain alias");
            break;
        }
        if (!first) str_append(text, ";", BUFFER_SIZE);
        str_append(text, node->left, BUFFER_SIZE);
        first = false;
    }
    str_append(text, "}", BUFFER_SIZE);
    parse_input(text, true, ses);
}

/*
 * The moves as a list: separated by single spaces, a move with a space in braces. The
 * length rule counts each move and its separator but not the braces; so that braces can
 * never carry the text past the buffer, a move that would not fit the buffer with them
 * ends the list just the same.
 */
void path2var(char *var, session *ses) {
    *var = '\0';
    if (ses == nullsession) {
        zorvek_printf(ses, "#No session active => NO PATH!");
        return;
    }
    size_t counted = 0, used = 0;
    for (listnode *node = ses->path->next; node; node = node->next) {
        size_t len = strlen(node->left);
        bool atom = isatom(node->left);
        size_t needed = used + (used ? 1 : 0) + len + (atom ? 0 : 2);
        if (counted + len > MAX_SAVED || needed > static_cast<size_t>(MAX_TEXT)) {
            zorvek_eprintf(ses, "#Error - buffer too small to contain alias");
            return;
        }
        if (used) str_append(var, " ", BUFFER_SIZE);
        if (!atom) str_append(var, "{", BUFFER_SIZE);
        str_append(var, node->left, BUFFER_SIZE);
        if (!atom) str_append(var, "}", BUFFER_SIZE);
        used = needed;
        counted += len + 1;
    }
}

void pathdir_command(const char *arg, session *ses) {
    char move[BUFFER_SIZE], reverse[BUFFER_SIZE];
    arg = get_arg_in_braces(arg, move, false);
    get_arg_in_braces(arg, reverse, true);
    if (!*move || !*reverse) {
        show_hashlist(ses, ses->pathdirs, move,
                      "#These PATHDIRS have been defined:", "#That PATHDIR (%s) is not defined.");
        return;
    }
    set_hash(ses->pathdirs, move, reverse);
    pdnum++;
    if (ses->mesvar[MSG_PATH])
        zorvek_printf(ses, "#Ok.  {%s} is marked in #path. {%s} is it's #return.", move, reverse);
}

void unpathdir_command(const char *arg, session *ses) {
    char raw[BUFFER_SIZE], pat[BUFFER_SIZE];
    get_arg_in_braces(arg, raw, true);
    prepare_actionalias(raw, pat, ses);
    bool say = ses->mesvar[MSG_PATH];
    delete_hashlist(ses, ses->pathdirs, pat,
                    say ? "#Ok. $%s is no longer recognized as a pathdir." : nullptr,
                    say ? "#THAT PATHDIR (%s) IS NOT DEFINED." : nullptr);
}
