// Test help for the utility and setting commands: sessions on loopback servers.
#include "misc_support.h"

#include <stdexcept>

namespace vt {

// The tree is declared before the process, so the directories exist when the client starts and are
// removed only after it has ended.
connected_client::connected_client(const run_options &opts) : proc_(tree_, opts) {}

loopback_server &connected_client::connect(const std::string &name) {
    auto server = std::make_unique<loopback_server>();
    proc_.send("#session " + name + " 127.0.0.1 " + std::to_string(server->port()) + "\n");
    if (!server->accept_client())
        throw std::runtime_error("the client did not connect session " + name);
    // Moving the pointer into the map leaves the server object where it is, so this reference
    // stays good.
    loopback_server &s = *server;
    servers_[name] = std::move(server);
    return s;
}

std::string connected_client::take_output() {
    const std::string &out = proc_.out();
    std::string fresh = out.substr(taken_);
    taken_ = out.size();
    return fresh;
}

} // namespace vt
