// #secret and #unsecret: the session's list of lines that must never be shown or recorded,
// and the guess that a server's prompt asks for a password.
#include "zorvek.h"

#include <algorithm>
#include <strings.h>

void secret_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    if (!*pattern) {
        zorvek_printf(ses, "#Defined secrets:");
        for (const std::string &s : ses->secrets)
            zorvek_printf(ses, "{%s}", s.c_str());
        return;
    }
    // Kept sorted, so listings and #write come out in one order whatever the order of
    // definition.
    auto at = std::lower_bound(ses->secrets.begin(), ses->secrets.end(), pattern);
    if (at == ses->secrets.end() || *at != pattern) ses->secrets.insert(at, pattern);
    zorvek_printf(ses, "#Ok. Lines matching {%s} are kept secret.", pattern);
}

void unsecret_command(const char *arg, session *ses) {
    char pattern[BUFFER_SIZE];
    get_arg_in_braces(arg, pattern, true);
    if (!*pattern) {
        zorvek_eprintf(ses, "#Syntax: #unsecret {pattern}");
        return;
    }
    bool removed = false;
    for (auto it = ses->secrets.begin(); it != ses->secrets.end();) {
        if (!match(pattern, it->c_str())) {
            ++it;
            continue;
        }
        zorvek_printf(ses, "#Ok. Lines matching {%s} are no longer secret.", it->c_str());
        it = ses->secrets.erase(it);
        removed = true;
    }
    if (!removed) zorvek_printf(ses, "#No secret matches {%s}.", pattern);
}

bool is_secret_line(const char *line, const session *ses) {
    for (const std::string &s : ses->secrets)
        if (match(s.c_str(), line)) return true;
    return false;
}

// Every line of a server goes through here: the marks that may end the word are looked for
// (each kind once until it is passed), and the word before each of them compared.
bool looks_like_password_prompt(const char *text) {
    const char *colon = strchrnul(text, ':'), *question = strchrnul(text, '?');
    while (*colon || *question) {
        const char *q = std::min(colon, question);
        size_t before = static_cast<size_t>(q - text);
        char last = before ? static_cast<char>(q[-1] | 0x20) : 0; // a letter in lower case
        if (last == 'd' && before >= 8 && !strncasecmp(q - 8, "password", 8)) return true;
        if (last == 'e' && before >= 10 && !strncasecmp(q - 10, "passphrase", 10)) return true;
        if (q == colon)
            colon = strchrnul(q + 1, ':');
        else
            question = strchrnul(q + 1, '?');
    }
    return false;
}
