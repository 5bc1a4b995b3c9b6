// Test help for the utility and setting commands: the real client with sessions connected
// to loopback servers of the test, each server reached by the session's name.
#pragma once

#include "varnel_test.h"

#include <map>
#include <memory>
#include <string>

namespace vt {

class connected_client {
  public:
    explicit connected_client(const run_options &opts = {});
    connected_client(const connected_client &) = delete;
    connected_client &operator=(const connected_client &) = delete;

    // Opens session `name` to a new loopback server (it becomes the active session) and
    // returns the server once it has accepted the connection.
    loopback_server &connect(const std::string &name);
    loopback_server &server(const std::string &name) { return *servers_.at(name); }
    varnel_process &client() { return proc_; }
    void send(const std::string &text) { proc_.send(text); }
    bool wait_for(const std::string &needle, int timeout_ms = 5000) {
        return proc_.wait_for(needle, timeout_ms);
    }
    // What the client has shown since the last call.
    std::string take_output();

  private:
    temp_tree tree_;
    varnel_process proc_;
    std::map<std::string, std::unique_ptr<loopback_server>> servers_;
    size_t taken_ = 0;
};

} // namespace vt
