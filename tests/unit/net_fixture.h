// Fixture for the connection-layer unit tests: a network session whose "server" is the other
// end of a socket pair held by the test, so a test can feed the client bytes, read exactly
// what it answers, and see what it shows, drafts included.
#pragma once

#include "net_support.h"
#include "unit_support.h"

#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace unit {

inline std::string &drafts() {
    static std::string text;
    return text;
}

inline void capture_draft(const char *text, bool strong) {
    if (text) drafts() += std::string(strong ? "[strong:" : "[weak:") + text + "]";
}

class net_test : public client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        ses = new_session("mud", "host 23", sv[0], true, nullptr, nullsession);
        ui_drafts = true;
        user_textout_draft = capture_draft;
        drafts().clear();
        captured().clear();
        COLS = 80;
        LINES = 25;
        isstatus = false;
    }
    void TearDown() override {
        // The session may already be gone (a test that closes it).
        for (session *s = sessionlist; s; s = s->next)
            if (s == ses) {
                cleanup_session(ses);
                break;
            }
        activesession = nullsession;
        if (peer >= 0) close(peer);
        ui_drafts = false;
        COLS = LINES = 0;
        drafts().clear();
        client_test::TearDown();
    }

    static std::string bytes(std::initializer_list<int> b) { return vt::bytes(b); }

    // Everything the client has written to the server so far.
    std::string answer() {
        std::string got;
        char buf[65536];
        while (poll_peer(0)) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    void server_sends(const std::string &data) {
        ASSERT_EQ(write(peer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }

    // One read as the main loop makes it when the session is readable.
    void client_reads() { read_mud(ses); }

    std::string shown() const { return captured(); }

    bool poll_peer(int ms) {
        struct pollfd p = {peer, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    session *ses = nullptr;
    int peer = -1;
};

} // namespace unit
