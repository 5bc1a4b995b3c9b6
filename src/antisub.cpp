// Antisubstitutes: trigger patterns that protect the lines they match from every
// substitute and gag.
#include "zorvek.h"

// Keeps a per-session list of trigger patterns, edited by the two commands and scanned by
// do_one_antisub, which answers whether a given line matches one of them. The list begins with a
// head node, so the entries start at its next pointer.
void antisubstitute_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    if (!*pattern) {
        zorvek_puts("#THESE ANTISUBSTITUTES HAS BEEN DEFINED:", ses);
        // An action on the heading may have closed the session or cleared its lists.
        if (session_alive(ses)) show_list(ses->antisubs);
        return;
    }
    if (listnode *old = searchnode_list(ses->antisubs, pattern))
        deletenode_list(ses->antisubs, old);
    insertnode_list(ses->antisubs, pattern, pattern, nullptr, ALPHA);
    antisubnum++;
    if (ses->mesvar[MSG_SUBSTITUTE])
        zorvek_printf(ses, "Ok. Any line with {%s} will not be subbed.", pattern);
}

void unantisubstitute_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    bool removed = false;
    // The successor is read before the body runs, because the current node may be deleted there.
    for (listnode *node = ses->antisubs->next, *next; node; node = next) {
        next = node->next;
        // The argument is matched against the stored pattern text, so one command can remove
        // several entries.
        if (!match(pattern, node->left)) continue;
        if (ses->mesvar[MSG_SUBSTITUTE])
            zorvek_printf(ses, "#Ok. Lines with {%s} will now be subbed.", node->left);
        deletenode_list(ses->antisubs, node);
        removed = true;
    }
    if (!removed && ses->mesvar[MSG_SUBSTITUTE])
        zorvek_printf(ses, "#THAT ANTISUBSTITUTE (%s) IS NOT DEFINED.", pattern);
}

bool do_one_antisub(const char *line, session *ses) {
    listnode *head = ses->antisubs;
    // With no entries, the line's signature is never computed.
    if (!head->next) return false;
    text_signature sig;
    make_signature(line, sig);
    prepared_walk walk(head, sig, ses, prepared_trigger);
    listnode *node;
    const prepared_pattern *t;
    // The first match settles the answer; null is passed for vars because no captures are needed.
    while (walk.next(node, t))
        if (check_prepared(line, *t, &sig, nullptr, false, ses)) return true;
    return false;
}
