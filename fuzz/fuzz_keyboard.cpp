// The keyboard decoder of the full-screen interface: escape sequences of every terminal
// (CSI, SS3, the terminal's identification answer), Alt and control keys, bindings and the
// input-line editor. The driver draws on a real pseudo-terminal whose other end is read and
// thrown away by a thread, so drawing never blocks.
#include "fuzz_support.h"

#include <clocale>
#include <cwchar>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

int master = -1;

void start_terminal() {
    static bool done = false;
    if (done) return;
    done = true;
    setlocale(LC_ALL, "C.UTF-8");
    int slave = -1;
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) abort();
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    std::thread([] {
        char buf[65536];
        while (read(master, buf, sizeof buf) > 0) {
        }
    }).detach();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > BUFFER_SIZE) return 0;
    fuzz::begin_input();
    start_terminal();
    usertty_initdriver();
    user_init();
    parse_input("#bind {F1} {#showme one}", true, nullsession);
    parse_input("#bind {Alt-x} {#variable {x} {1}}", true, nullsession);
    mbstate_t state{};
    const char *p = reinterpret_cast<const char *>(data);
    size_t left = size;
    while (left) {
        wchar_t wc;
        size_t r = mbrtowc(&wc, p, left, &state);
        if (r == static_cast<size_t>(-2)) break;
        if (r == static_cast<size_t>(-1)) {
            state = mbstate_t{};
            wc = static_cast<unsigned char>(*p);
            r = 1;
        } else if (r == 0) {
            r = 1;
        }
        p += r;
        left -= r;
        // ^D on an empty line closes the session, and in the null session leaves the client.
        if (wc == 4) continue;
        user_process_kbd(activesession, wc);
    }
    user_done();
    // The next input starts with the pipe driver's tables again.
    userpipe_initdriver();
    user_init();
    fuzz::end_input();
    return 0;
}
