// What a server sends, byte for byte: telnet commands, MCCP v2 streams (whatever a hostile
// server puts after the compression start), line assembly and each line's way to the screen
// through actions, promptactions, substitutes, gags and highlights. The first byte of the
// input chooses how the rest is cut into reads (its low six bits) and whether the telnet
// extensions are on, with hooks for GMCP and MSDP (bit 6).
#include "fuzz_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const triggers[] = {
    "#action {%0 tells you %1} {#showme {$1}}",
    "#action {^You are hungry} {#variable {food} {yes}}",
    "#promptaction {%0hp %1mp>} {#variable {hp} {%0}}",
    "#substitute {orc} {~12~ORC~7~}",
    "#gag {^Spam}",
    "#highlight {1000/1001} {dragon}",
    "#highlight {bold red} {*blood*}",
    "#antisubstitute {^Important}",
};

const char *const extensions[] = {
    "#telnet gmcp on",
    "#telnet msdp on",
    "#telnet charset on",
    "#telnet mtts on",
    "#gmcp supports {Char 1;Room 1}",
    "#hooks gmcp {#showme {%0 %1}}",
    "#hooks msdp {#variable {last} {%0=%1}}",
};

bool alive(const session *ses) {
    for (const session *s = sessionlist; s; s = s->next)
        if (s == ses) return true;
    return false;
}

bool readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void drain(int fd) {
    char buf[65536];
    while (readable(fd) && read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    fuzz::begin_input();
    for (const char *t : triggers)
        parse_input(t, true, nullsession);
    if (data[0] & 0x40)
        for (const char *t : extensions)
            parse_input(t, true, nullsession);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    session *ses = new_session("mud", "host 23", sv[0], true, nullptr, nullsession);
    activesession = ses;
    size_t chunk = 1 + data[0] % 64 * 37;
    for (size_t at = 1; at < size && alive(ses);) {
        size_t n = size - at < chunk ? size - at : chunk;
        if (write(sv[1], data + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
        while (alive(ses) && readable(sv[0]))
            read_mud(ses);
        drain(sv[1]);
    }
    // The server hangs up: what is left unfinished is shown and the session closes.
    close(sv[1]);
    while (alive(ses) && readable(sv[0]))
        read_mud(ses);
    if (alive(ses)) cleanup_session(ses);
    activesession = nullsession;
    fuzz::end_input();
    return 0;
}
