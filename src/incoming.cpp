// A line's way to the screen: the server's lines (do_one_line) and the client's own
// (zorvek_puts, zorvek_puts1) run through the same scripting stages, in one order, before they
// are shown.
#include "zorvek.h"

namespace {

// `_` names the line being processed while the stages run, and the enclosing one again after.
struct current_line {
    char *saved;
    explicit current_line(char *text) : saved(_) { _ = text; }
    ~current_line() { _ = saved; }
    current_line(const current_line &) = delete;
    current_line &operator=(const current_line &) = delete;
};

// When the runner asks whether a trigger closed the session.
enum class closed_check {
    after_triggers, // after a trigger stage ran, and only when any session was closed at all
    after_actions,  // after the actions stage, even when #ignore held the actions back
    never,          // the caller asks
};

// What a line meets on its way; the order is fixed (see run_stages).
struct stage_plan {
    bool promptactions; // before anything else
    bool actions;
    bool obey_ignore; // #ignore holds the promptactions and actions back
    bool substitutes; // with antisubstitutes and gags; #togglesubs holds them back
    bool highlights;  // #togglesubs holds them back
    closed_check check;
};

} // namespace

static bool closed(session *ses, closed_check check) {
    switch (check) {
    case closed_check::after_triggers: return any_closed && !session_alive(ses);
    case closed_check::after_actions: return !session_alive(ses);
    case closed_check::never: return false;
    }
    return false;
}

// An antisubstitute that matches keeps the substitutes and gags off the line. The list is
// looked at when the stage comes: an action may just have defined a substitute.
static void substitute(char *text, session *ses) {
    if (ses->subs->next && !do_one_antisub(text, ses)) do_all_sub(text, ses);
}

// The stages, in this order: promptactions, substitutes (before the actions under #presub),
// actions, substitutes (after them otherwise), highlights. Any trigger may close any session,
// `ses` included; false when it closed `ses`, and then nothing more is done with it.
// An empty list of actions has nothing to fire, so it is not walked; the closed checks still
// run, since the window title hook may have closed the session before the stages.
static bool run_stages(char *text, session *ses, const stage_plan &plan) {
    bool triggers = !plan.obey_ignore || !ses->ignore;
    if (plan.promptactions && triggers) {
        if (ses->prompts->next) check_all_promptactions(text, ses);
        if (closed(ses, plan.check)) return false;
    }
    bool subs = plan.substitutes && !ses->togglesubs;
    if (subs && ses->presub) substitute(text, ses);
    if (plan.actions) {
        if (triggers && ses->actions->next) check_all_actions(text, ses);
        bool ask = triggers || plan.check == closed_check::after_actions;
        if (ask && closed(ses, plan.check)) return false;
    }
    if (subs && !ses->presub) substitute(text, ses);
    if (plan.highlights && !ses->togglesubs) do_all_high(text, ses);
    return true;
}

// ---- the server's lines ----

// Password mode belongs to the session whose server asked: a background session only
// remembers the question until the user switches to it.
static void guess_password_prompt(const char *text, session *ses) {
    if (ses->server_echo == 0) {
        if (!ses->password_prompt && looks_like_password_prompt(text)) {
            ses->password_prompt = true;
            if (ses == activesession && !gotpassword) {
                gotpassword = 1;
                user_passwd(true);
                term_echoing = false;
            }
        }
    } else if (ses->server_echo == 1 && match("*line * of *", text)) {
        // a pager line: what the user types now are pager commands, not a password
        user_passwd(false);
        got_more_kludge = true;
    }
}

void translate_incoming(char *text, bool quotetype, session *ses) {
    ansi_scan scan(text, quotetype, ses);
    while (const char *title = scan.next_title())
        do_hook(ses, HOOK_TITLE, title, true); // door: run a command line
}

// Shows the processed line: committed, as a draft, or prefixed with the name of a
// background session that is snooped; another background session keeps its lines.
static void show_line(char *text, int nl, session *ses) {
    if (!isnotblank(text, ses->blank)) return;
    if (ses != activesession) {
        if (nl && ses->server_echo == 0) ses->password_prompt = false;
        if (ses->snoopstatus)
            zorvek_printf(nullptr, "%s%% %s\n", ses->name, text);
        else if (nl)
            backlog_keep(ses, text); // kept for the user: see backlog.cpp
        return;
    }
    if (!nl) {
        if (ui_drafts) {
            bool strong = ses->gas ? ses->ga : iscompleteprompt(text);
            if (ses->partial_line_marker) str_append(text, ses->partial_line_marker, BUFFER_SIZE);
            user_textout_draft(text, strong);
        }
        lastdraft = ses;
        return;
    }
    if (ses->server_echo == 0) {
        // a complete line ends a guessed password prompt
        ses->password_prompt = false;
        user_passwd(false);
        gotpassword = 0;
    }
    size_t n = strlen(text);
    if (n > static_cast<size_t>(MAX_MESSAGE)) n = utf8_cut(text, MAX_MESSAGE);
    text[n] = '\n';
    text[n + 1] = '\0';
    user_textout_draft(nullptr, false);
    user_textout(text);
    lastdraft = nullptr;
}

// Unfinished lines come here again and again as they grow, so they get promptactions,
// substitutes and highlights (only while they show anything) but never actions. The window
// titles in the line run the title hook before any trigger sees the line.
void do_one_line(const char *line, int nl, session *ses) {
    char text[BUFFER_SIZE];
    convert(&ses->c_io, text, line, -1);
    guess_password_prompt(text, ses);
    {
        current_line current(text);
        translate_incoming(text, false, ses);
        bool visible = isnotblank(text, false);
        stage_plan plan;
        plan.promptactions = nl || visible;
        plan.actions = nl;
        plan.obey_ignore = true;
        plan.substitutes = nl || visible;
        plan.highlights = visible;
        plan.check = closed_check::after_triggers;
        if (!run_stages(text, ses, plan)) return;
        show_line(text, nl, ses);
    }
}

// ---- the client's own lines ----

// The actions run even under #ignore and may close any session, `ses` included; a caller
// that goes on with `ses` or with a list of it asks session_alive() first. A closed session
// has no actions to run and is no longer shown for.
void zorvek_puts(const char *text, session *ses) {
    char buf[BUFFER_SIZE];
    str_copy(buf, text, BUFFER_SIZE);
    plain_text(buf);
    if (ses && session_alive(ses)) {
        current_line current(buf);
        stage_plan plan{};
        plan.actions = true;
        plan.check = closed_check::never;
        run_stages(buf, ses, plan);
    }
    show_message(buf, ses);
}

// Like zorvek_puts, the actions may close `ses`: the caller asks session_alive() after it.
// Unlike a server's line it has no promptactions and is highlighted even when blank.
void zorvek_puts1(const char *text, session *ses) {
    if (!ses || !session_alive(ses)) return;
    char buf[BUFFER_SIZE];
    str_copy(buf, text, BUFFER_SIZE);
    current_line current(buf);
    stage_plan plan;
    plan.promptactions = false;
    plan.actions = true;
    plan.obey_ignore = true;
    plan.substitutes = true;
    plan.highlights = true;
    plan.check = closed_check::after_actions;
    if (!run_stages(buf, ses, plan)) return;
    if (isnotblank(buf, ses->blank) && ses == activesession) {
        size_t n = strlen(buf);
        if (n > static_cast<size_t>(MAX_MESSAGE)) n = utf8_cut(buf, MAX_MESSAGE);
        buf[n] = '\n';
        buf[n + 1] = '\0';
        user_textout(buf);
    }
}
