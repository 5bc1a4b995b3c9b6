// One client against TLS servers of the test, read in steps: each step sees what the client
// showed after the step before, so a message an earlier step took does not count again.
#pragma once

#include "tls_support.h"
#include "varnel_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vt {

class tls_client_test : public ::testing::Test {
  protected:
    // The client quits as a player would; it must not have complained, and nothing it
    // showed is ever a certificate.
    void TearDown() override {
        if (!client) return;
        client->send("#end\n");
        client->close_stdin();
        EXPECT_EQ(client->wait_exit(), 0);
        EXPECT_EQ(client->err(), "");
        EXPECT_EQ(client->out().find("BEGIN CERTIFICATE"), std::string::npos);
    }
    void start(const run_options &opts = {}) {
        client = std::make_unique<varnel_process>(tree, opts);
        mark = 0;
    }
    // What the client showed since the last step.
    std::string since() {
        std::string s = client->out().substr(mark);
        mark = client->out().size();
        return s;
    }
    // The text up to and including `needle`, which must arrive after what earlier steps took.
    std::string until(const std::string &needle) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (client->out().find(needle, mark) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            client->wait_for("\x01never", 20);
        size_t end = client->out().find(needle, mark);
        EXPECT_NE(end, std::string::npos) << client->out().substr(mark);
        if (end == std::string::npos) return since();
        std::string s = client->out().substr(mark, end + needle.size() - mark);
        mark = end + needle.size();
        return s;
    }
    // Opens `#sslsession name host port` to `srv` and returns whether the handshake worked.
    bool open(tls_server &srv, const std::string &name, const std::string &host = "127.0.0.1") {
        client->send("#sslsession " + name + " " + host + " " + std::to_string(srv.port()) + "\n");
        return srv.accept_client();
    }
    // True when the session is up: a line from the server reaches the screen.
    bool carries(tls_server &srv, const std::string &line) {
        srv.send(line + "\n");
        return client->wait_for(line + "\n");
    }

    temp_tree tree;
    std::unique_ptr<varnel_process> client;
    size_t mark = 0;
    const time_t now = time(nullptr);
};

} // namespace vt
