// Start-up, command-line options, signals, the single-threaded main loop and the
// orderly exit of the program.
#include "zorvek.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// The kinds fall into two groups for apply_options: OPT_FILE and OPT_STARTUP open a file for
// do_read, while the others end up as one command line given to run_option.
enum option_kind { OPT_FILE, OPT_STARTUP, OPT_VERBOSE, OPT_COMMAND, OPT_RUN, OPT_SES, OPT_SSLSES };

// `arg` holds a file name, a command or a host, depending on `kind`. `port` is filled just for the
// two session kinds and is empty otherwise.
struct option {
    option_kind kind;
    std::string arg;
    std::string port;
};
} // namespace

// Filled by collect_options before the user interface starts and emptied by apply_options once the
// sessions exist. The vector's order is the order of execution.
static std::vector<option> options;

// `format` may hold one %s for `what`; messages without it are passed an empty string, which
// printf ignores. Runs before user_init, so plain stderr is still usable.
[[noreturn]] static void option_error(const char *format, const char *what) {
    fprintf(stderr, format, what);
    fputc('\n', stderr);
    exit(1);
}

// Collects the options in command-line order; -p, -i and --version act at once.
static void collect_options(int argc, char **argv) {
    // The startup file is read just when there are no arguments at all: even a lone -p leaves the
    // list empty and skips it.
    if (argc == 1) {
        options.push_back({OPT_STARTUP, "", ""});
        return;
    }
    bool files_only = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (files_only || a[0] != '-') {
            options.push_back({OPT_FILE, a, ""});
        } else if (!strcmp(a, "--")) {
            files_only = true;
        } else if (!strcmp(a, "--version")) {
            printf("Varnel version %s\n", VERSION_TEXT);
            exit(0);
        } else if (!strcmp(a, "-v")) {
            // The first character is a placeholder, overwritten in apply_options with the command
            // character in force at that moment.
            options.push_back({OPT_VERBOSE, "#verbose 1", ""});
        } else if (!strcmp(a, "-q")) {
            options.push_back({OPT_VERBOSE, "#verbose 0", ""});
        } else if (!strcmp(a, "-p")) {
            user_setdriver(0);
        } else if (!strcmp(a, "--screen-reader")) {
            screen_reader = true;
            user_setdriver(0);
        } else if (!strcmp(a, "-i")) {
            user_setdriver(1);
        } else if (!strcmp(a, "-c")) {
            // The increment inside the test moves on to the option's argument, so the loop does
            // not take it for an option or a file name, even if it begins with a dash.
            if (++i >= argc) option_error("Invalid option: bare -c", "");
            options.push_back({OPT_COMMAND, argv[i], ""});
        } else if (!strcmp(a, "-r")) {
            if (++i >= argc) option_error("Invalid option: bare -r", "");
            options.push_back({OPT_RUN, argv[i], ""});
        } else if (!strcasecmp(a, "-s")) {
            if (i + 1 >= argc) option_error("Invalid option: bare %s", a);
            if (i + 2 >= argc)
                option_error("Bad option: -s needs both an address and a port number!", "");
            // The comparison above ignores case, so the letter itself picks the kind: "-s host
            // 4000" makes a plain session, "-S host 4000" an SSL one.
            options.push_back({a[1] == 'S' ? OPT_SSLSES : OPT_SES, argv[i + 1], argv[i + 2]});
            i += 2;
        } else {
            option_error("Invalid option: {%s}", a);
        }
    }
}

// A command can open, switch or close sessions, so the session that parse_top_level returns must
// be stored before the next option runs.
static void run_option(const char *command, bool override_verbatim) {
    activesession = parse_top_level(command, override_verbatim, activesession);
}

// Tries the current directory first and the home directory second; at most one of the two is read.
// With neither file, or with HOME unset, it returns silently.
static void read_startup_file() {
    FILE *f = fopen("./.zorvekrc", "re");
    std::string name = ".zorvekrc";
    if (!f) {
        const char *home = getenv("HOME");
        if (!home) return;
        name = std::string(home) + "/.zorvekrc";
        f = fopen(name.c_str(), "re");
        if (!f) return;
    }
    char uname[BUFFER_SIZE];
    local_to_utf8(uname, name.c_str(), BUFFER_SIZE, nullptr);
    activesession = do_read(f, uname, activesession);
    // The nesting count is put back to zero so that the next option starts from the top level.
    recursion = 0;
}

// Longest session name made from a command or host given on the command line.
static constexpr int MAX_OPTION_NAME = 512;

// Runs the stored options one by one. Each works on the session the previous one left active, so a
// file given after -s is read into the new session if that became active. Needs init_nullsession
// first, as activesession is used at once.
static void apply_options() {
    char buf[BUFFER_SIZE], name[BUFFER_SIZE];
    for (option &o : options) {
        switch (o.kind) {
        case OPT_STARTUP: read_startup_file(); break;
        case OPT_FILE: {
            char uname[BUFFER_SIZE];
            local_to_utf8(uname, o.arg.c_str(), BUFFER_SIZE, nullptr);
            FILE *f = fopen(o.arg.c_str(), "re");
            if (!f) {
                // A missing file is reported and skipped; the options after it still run.
                zorvek_eprintf(nullptr, "#FILE NOT FOUND: {%s}", uname);
                break;
            }
            if (activesession->verbose || !real_quiet)
                zorvek_printf(activesession, "#READING {%s}", uname);
            activesession = do_read(f, uname, activesession);
            recursion = 0;
            break;
        }
        case OPT_VERBOSE:
            // Taken now and not while parsing, since a file read earlier in this loop may have
            // changed the command character.
            o.arg[0] = zorvek_char;
            run_option(o.arg.c_str(), true);
            break;
        case OPT_COMMAND: run_option(o.arg.c_str(), false); break;
        case OPT_RUN:
            set_magic_hook(activesession);
            make_name(name, o.arg.c_str());
            // The precision cuts the name at MAX_OPTION_NAME bytes, which keeps a long command
            // from filling the buffer twice, once as name and once as text.
            str_format(buf, BUFFER_SIZE, "%crun %.*s {%s}", zorvek_char, MAX_OPTION_NAME, name,
                       o.arg.c_str());
            run_option(buf, true);
            break;
        case OPT_SES:
        case OPT_SSLSES:
            set_magic_hook(activesession);
            make_name(name, o.arg.c_str());
            str_format(buf, BUFFER_SIZE, "%c%s %.*s {%s %s}", zorvek_char,
                       o.kind == OPT_SES ? "ses" : "sslses", MAX_OPTION_NAME, name, o.arg.c_str(),
                       o.port.c_str());
            run_option(buf, true);
            break;
        }
    }
    options.clear();
    options.shrink_to_fit();
}

// ---- the greeting ----

// Centres text (which may hold colour codes) in the 56 columns inside the box.
static void greeting_line(const char *text) {
    // Padding is computed from visible characters, not bytes: colour codes and UTF-8 continuation
    // bytes (10xxxxxx) do not count. The spaced-out name in the greeting shows 11 characters, so
    // 45 columns are left over: 22 go to the left and 23 to the right.
    static constexpr int INNER = 56;
    int visible = 0;
    int c = 7;
    for (const char *p = text; *p; p++) {
        if (*p == '~' && getcolor(&p, &c, true)) continue;
        if ((*p & 0xC0) != 0x80) visible++;
    }
    int left = (INNER - visible) / 2;
    int right = INNER - visible - left;
    zorvek_printf(nullptr, "~2~#~7~%*s%s%*s~2~#~7~", left, "", text, right, "");
}

static void print_greeting() {
    static const char border[] = "~2~##########################################################~7~";
    zorvek_printf(nullptr, "%s", border);
    greeting_line("");
    greeting_line("~12~V ~14~A ~10~R ~11~N ~9~E ~13~L~7~");
    greeting_line("");
    greeting_line("a console client for text-based multi-user games");
    char version[BUFFER_SIZE];
    str_format(version, BUFFER_SIZE, "version %s", VERSION_TEXT);
    greeting_line(version);
    greeting_line("");
    zorvek_printf(nullptr, "%s", border);
    zorvek_printf(nullptr, "~15~#session <name> <host> <port> ~7~to connect to a remote server");
    zorvek_printf(nullptr, "~8~      #session rivers mud.example.org 4000~7~");
    zorvek_printf(nullptr, "~15~#run <name> <command>         ~7~to run a local command");
    zorvek_printf(nullptr, "~8~      #run local sh~7~");
    zorvek_printf(nullptr, "~15~#help                         ~7~to get the help index");
    zorvek_printf(nullptr, "~8~      #help session~7~");
    zorvek_printf(nullptr, "Varnel is built by the Varnel developers.");
}

// ---- the orderly exit ----

void end_program(int sig, bool goodbye) {
    // Saved first because the hooks and clean-up below can overwrite errno, and the text for sig 0
    // is made from it.
    int saved_errno = errno;
    // Hooks and cleanup_session can change the list, so after each closed session the walk starts
    // again from the head instead of following s->next. It ends when a full pass finds nothing but
    // nullsession and sessions already closing.
    for (bool again = true; again;) {
        again = false;
        for (session *s = sessionlist; s; s = s->next) {
            if (s == nullsession || s->closing) continue;
            // Set while the hook runs, so that an end_program reached from inside the hook passes
            // over this session; cleared again before the real clean-up.
            s->closing = 1;
            s->user_closed = true; // the program ends: nothing comes back by itself
            do_hook(s, HOOK_ZAP, nullptr, true);
            s->closing = 0;
            cleanup_session(s);
            again = true;
            break;
        }
    }
    // The final hook needs a session to run in, and by now nullsession is the one left for it.
    activesession = nullsession;
    do_hook(nullsession, HOOK_END, nullptr, true);
    activesession = nullptr;
    if (ui_own_output) {
        if (goodbye) zorvek_printf(nullptr, "Goodbye!");
        user_textout("~7~\n");
        // Besides real signals, two values come in: 0 for a failed keyboard read, which prints the
        // saved error, and -1 for end of input, which prints no reason.
        if (sig == SIGQUIT)
            user_textout("Quit\n");
        else if (sig == SIGTERM)
            user_textout("Terminated\n");
        else if (sig == 0) {
            char text[BUFFER_SIZE];
            str_format(text, BUFFER_SIZE, "%s\n", strerror(saved_errno));
            user_textout(text);
        }
        user_done();
    } else {
        if (tty) user_textout("~7~\n");
        user_done(); // the screen reader's terminal gets its echo back
    }
    user_flush();
    exit(0);
}

// Serves as the signal handler and is also called directly by read_keyboard with 0 when reading
// fails.
[[noreturn]] static void myquitsig(int sig) {
    end_program(sig, false);
}

// ---- signals ----

static void sighup(int) {
    // Output is written out first, since the default action then ends the process without running
    // exit handlers. Raising the signal again lets the parent see a death by SIGHUP.
    user_flush();
    fflush(nullptr);
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
}

// Catching SIGTSTP gives the interface a chance to release the terminal. The process then stops
// itself with SIGSTOP, which cannot be caught, and sigcont takes the terminal back on resumption.
static void tstphandler(int) {
    if (ui_own_output) user_pause();
    kill(getpid(), SIGSTOP);
}

static void sigcont(int) {
    user_resume();
}

// A window-size change that arrives just before the wait would be seen only at the next
// event: the handler also writes a byte into this pipe, which the wait watches.
static int wake_pipe[2] = {-1, -1};

static void sigwinch(int) {
    need_resize = true;
    if (wake_pipe[1] >= 0) {
        // The handler can interrupt code that is about to look at errno, so a failed write here
        // must not change it.
        int saved = errno;
        if (write(wake_pipe[1], "", 1) < 0) {
        } // a full pipe already holds a wake-up
        errno = saved;
    }
}

static void fatal_signal(int sig) {
    user_done();
    fflush(nullptr);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Several children ending close together may give a single SIGCHLD, hence the loop until no
// finished child is left. WNOHANG keeps it from blocking on those still running.
static void sigchild(int) {
    int saved = errno;
    int st;
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
    errno = saved;
}

static void install(int sig, void (*handler)(int), const char *what) {
    if (signal(sig, handler) == SIG_ERR) syserr("%s", what);
}

// SA_RESTART lets interrupted reads and writes carry on instead of failing with EINTR. select is
// not restarted by it, so the main loop still handles EINTR itself.
static void install_restarting(int sig, void (*handler)(int), const char *what) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, nullptr)) syserr("%s", what);
}

// Must follow user_init, because ui_own_output decides which handlers are wanted.
static void install_signals() {
    install(SIGTERM, myquitsig, "signal SIGTERM");
    install(SIGQUIT, myquitsig, "signal SIGQUIT");
    install(SIGINT, myquitsig, "signal SIGINT");
    install(SIGHUP, sighup, "signal SIGHUP");
    install_restarting(SIGTSTP, tstphandler, "sigaction SIGTSTP");
    if (ui_own_output) {
        install_restarting(SIGCONT, sigcont, "sigaction SIGCONT");
        // Non-blocking matters at both ends: the handler must not hang on a full pipe, and the
        // draining loop must stop once the pipe is empty. If the pipe cannot be made, both ends
        // stay -1 and the code using them skips it.
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK)) wake_pipe[0] = wake_pipe[1] = -1;
        install_restarting(SIGWINCH, sigwinch, "sigaction SIGWINCH");
        install(SIGSEGV, fatal_signal, "signal SIGSEGV");
        install(SIGFPE, fatal_signal, "signal SIGFPE");
    }
    install_restarting(SIGCHLD, sigchild, "sigaction SIGCHLD");
    // With SIGPIPE ignored, writing to a connection the other side has closed returns an error
    // instead of killing the program.
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) syserr("signal SIGPIPE");
}

// Lifts the soft stack limit towards 8 MiB, never above the hard limit: soft 1 MiB with hard 4 MiB
// becomes 4 MiB. A limit already large enough is left alone, and failure is ignored because the
// program can run without the change.
static void raise_stack_limit() {
    static constexpr rlim_t WANTED = 8388608;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) || rl.rlim_cur >= WANTED || rl.rlim_cur == rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max < WANTED ? rl.rlim_max : WANTED;
    setrlimit(RLIMIT_STACK, &rl);
}

// ---- typed lines ----

static void update_password_mode();

static void handle_typed_line() {
    // The line before may have switched sessions: it is typed under the new one's mode.
    update_password_mode();
    char line[BUFFER_SIZE];
    hist_num = -1;
    str_copy(line, done_input, BUFFER_SIZE);
    // With echo off, a line is still treated as ordinary if got_more_kludge is set and the line is
    // not empty.
    bool normal = term_echoing || (got_more_kludge && *line);
    // A secret line is treated as if typed in password mode, and not kept on the bar either.
    if (normal && !activesession->secrets.empty() && is_secret_line(line, activesession)) {
        normal = false;
        user_passwd(true);
        user_passwd(gotpassword != 0);
    }
    if (normal) {
        // Empty lines and an immediate repeat of the previous line do not enter the history.
        if (*line && strcmp(line, prev_command)) do_history(line, activesession);
        if (activesession->echo) echo_typed_line(line);
        if (activesession->logfile)
            write_logf(activesession, line, activesession->loginputprefix,
                       activesession->loginputsuffix);
    }
    if (*line) str_copy(prev_command, line, BUFFER_SIZE);
    aborting = false;
    activesession = parse_top_level(line, false, activesession);
}

// Bytes of a multibyte character cut off at the end of one read, kept for the next.
static char kbd_buf[BUFFER_SIZE];
// Number of undecoded bytes at the start of kbd_buf, where the next read appends.
static size_t kbd_kept = 0;
static mbstate_t kbd_state;

// Decodes what was typed and hands it on character by character; one read may complete several
// lines. If a read ends after C3, the first byte of a two-byte character, that byte moves to the
// front, kbd_kept becomes 1, and the next read puts A9 behind it to complete the character.
static void read_keyboard() {
    ssize_t n = read(STDIN_FILENO, kbd_buf + kbd_kept, BUFFER_SIZE - kbd_kept);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        myquitsig(0);
    }
    if (n == 0) {
        // A terminal read in line mode also gives 0 at end of input (Ctrl-D).
        if (!isatty(STDIN_FILENO) || !ui_keyboard) eofinput = true;
        return;
    }
    size_t len = kbd_kept + static_cast<size_t>(n);
    size_t pos = 0;
    while (pos < len) {
        wchar_t wc;
        size_t r = mbrtowc(&wc, kbd_buf + pos, len - pos, &kbd_state);
        if (r == static_cast<size_t>(-2)) {
            // The cut-off bytes stay in the buffer and are decoded again after the next
            // read, so the state must not hold them as well.
            memset(&kbd_state, 0, sizeof kbd_state);
            break;
        }
        if (r == static_cast<size_t>(-1)) {
            // After an invalid sequence the decoder state is undefined, so it is reset; one byte
            // is skipped and shown as the replacement character U+FFFD.
            memset(&kbd_state, 0, sizeof kbd_state);
            wc = 0xFFFD;
            r = 1;
        } else if (r == 0) {
            // mbrtowc returns 0 for a NUL byte; without this step the position would not advance
            // and the loop would never end.
            r = 1;
        }
        pos += r;
        // activesession is read afresh for each character, since a completed line may have
        // switched sessions while bytes of the same read remain.
        if (user_process_kbd(activesession, wc)) handle_typed_line();
    }
    // An escape that ended the read was typed alone: the Esc key.
    if (len && kbd_buf[len - 1] == 27 && pos == len) usertty_escape_alone();
    kbd_kept = len - pos;
    memmove(kbd_buf, kbd_buf + pos, kbd_kept);
}

// Brings the input line and term_echoing into step with the active session, acting just when the
// mode differs from gotpassword. Called after each round of input and before each typed line.
static void update_password_mode() {
    int echo = activesession->server_echo;
    if (echo == 0) {
        // A guessed prompt: password mode follows the active session's own state, so it
        // goes with the session when the user switches.
        int v = activesession->password_prompt ? 1 : 0;
        if (v == gotpassword) return;
        gotpassword = v;
        user_passwd(v != 0);
        term_echoing = v == 0;
        return;
    }
    if (echo != 1 && echo != 2) return;
    // Maps server_echo 1 to password mode (1) and 2 to normal mode (0).
    int v = 2 - echo;
    if (v == gotpassword) return;
    gotpassword = v;
    if (v == 0) {
        got_more_kludge = false;
        user_passwd(false);
    } else {
        // With got_more_kludge set the input line stays visible although term_echoing goes off;
        // handle_typed_line makes the matching exception.
        user_passwd(!got_more_kludge);
    }
    term_echoing = v == 0;
}

// Runs due events and ticks of every session and returns the seconds to wait, or -1.
static long run_timers() {
    time_t now = time(nullptr);
    time_t earliest = 0;
    any_closed = false;
    for (session *s = sessionlist; s;) {
        time_t due = check_event(now, s);
        if (due > now && (!earliest || due < earliest)) earliest = due;
        // A closed session may have changed the list under the loop, so s->next is not followed
        // and the walk begins again.
        if (any_closed) {
            any_closed = false;
            s = sessionlist;
            continue;
        }
        s = s->next;
    }
    return earliest ? static_cast<long>(earliest - now) : -1;
}

[[noreturn]] static void zorvek() {
    // The session last shown in the title, compared by address. It is dropped before closed
    // records are freed; otherwise a new session at the same address would seem already announced.
    session *announced = nullptr;
    for (;;) {
        // Nothing runs here, so the records of sessions closed in the last round can go.
        if (announced && !session_alive(announced)) announced = nullptr;
        free_closed_sessions();
        if (ui_own_output && activesession != announced) {
            announced = activesession;
            user_title("Varnel - %s",
                       activesession == nullsession ? "(no session)" : activesession->name);
        }
        long wait = run_timers();
        close_stalled_sessions();
        wait = run_reconnects(wait);
        // After end of input the program keeps serving its sessions and leaves once no session is
        // active.
        if (eofinput && activesession == nullsession) end_program(-1, true);

        fd_set readfds, writefds;
        FD_ZERO(&readfds);
        FD_ZERO(&writefds);
        int maxfd = -1;
        // At end of input the descriptor would stay readable and select would return at once each
        // time, so it is no longer watched.
        if (!eofinput) {
            FD_SET(STDIN_FILENO, &readfds);
            maxfd = STDIN_FILENO;
        }
        if (wake_pipe[0] >= 0) {
            FD_SET(wake_pipe[0], &readfds);
            if (wake_pipe[0] > maxfd) maxfd = wake_pipe[0];
        }
        for (session *s = sessionlist; s; s = s->next) {
            // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set; the same
            // bounds are repeated before each FD_ISSET below.
            if (s == nullsession || s->socket <= 0 || s->socket >= FD_SETSIZE) continue;
            if (s->nagle) flush_socket(s);
            FD_SET(s->socket, &readfds);
            // An idle socket is nearly always writable, so watching it without pending output
            // would turn the wait into a busy loop.
            if (s->issocket && output_waiting(s)) FD_SET(s->socket, &writefds);
            if (s->socket > maxfd) maxfd = s->socket;
        }
        // Screen output must go out before the wait, which may last indefinitely.
        user_flush();
        struct timeval tv = {wait, 0};
        int ready = select(maxfd + 1, &readfds, &writefds, nullptr, wait >= 0 ? &tv : nullptr);
        if (need_resize) {
            user_resize();
            char msg[BUFFER_SIZE];
            str_format(msg, BUFFER_SIZE, "#NEW SCREEN SIZE: %dx%d.", COLS, LINES);
            zorvek_puts1(msg, activesession);
        }
        // The time ran out with no input; the next round runs the timers that are now due.
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            syserr("select");
        }
        if (wake_pipe[0] >= 0 && FD_ISSET(wake_pipe[0], &readfds)) {
            char drain[64];
            while (read(wake_pipe[0], drain, sizeof drain) > 0) {
            }
        }
        for (session *s = sessionlist; s; s = s->next)
            if (s != nullsession && s->socket > 0 && s->socket < FD_SETSIZE &&
                FD_ISSET(s->socket, &writefds))
                send_waiting_output(s);
        if (!eofinput && FD_ISSET(STDIN_FILENO, &readfds)) read_keyboard();
        for (session *s = sessionlist; s; s = s->next) {
            if (s == nullsession || s->socket <= 0 || s->socket >= FD_SETSIZE ||
                !FD_ISSET(s->socket, &readfds))
                continue;
            read_mud(s);
            // The list may have changed, so the walk stops. Unread data on the other sockets is
            // not lost: select reports them again in the next round.
            if (any_closed) break;
        }
        any_closed = false;
        // Text just read may have changed the session's echo state, and the input line must
        // reflect that before the next key.
        update_password_mode();
    }
}

int main(int argc, char **argv) {
    zorvek_exec = argv[0];
    init_locale();
    // The default driver is set before the options are read, so -p, -i and --screen-reader can
    // override it; user_init comes after both.
    user_setdriver(isatty(STDIN_FILENO) ? 1 : 0);
    collect_options(argc, argv);
    init_bind();
    hist_num = -1;
    init_parse();
    str_copy(status, "-gag-", BUFFER_SIZE);
    user_init();
    // For process numbers below 65536 the multiplication copies the number into both halves of the
    // word; mixing in the time makes copies started in the same second differ.
    srand(static_cast<unsigned>(getpid()) * 65537u ^ static_cast<unsigned>(time(nullptr)));
    lastdraft = nullptr;
    if (ui_own_output || tty) {
        print_greeting();
        user_mark_greeting();
    }
    install_signals();
    raise_stack_limit();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time0 = tv.tv_sec;
    utime0 = static_cast<int>(tv.tv_usec);
    init_nullsession();
    apply_options();
    zorvek();
}
