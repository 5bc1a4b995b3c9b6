// Temporary trees: made with mkdtemp, removed recursively.
#include "tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vt {

// Makes a uniquely named directory under /tmp and the home() and work() directories, and removes
// the tree with the object.
temp_tree::temp_tree() {
    char tmpl[] = "/tmp/varnel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    std::filesystem::create_directory(home());
    std::filesystem::create_directory(work());
}

temp_tree::~temp_tree() {
    // With an error code remove_all reports failure without throwing, which would end the program
    // in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string temp_tree::write_file(const std::string &name, const std::string &content) const {
    std::string path = name.size() && name[0] == '/' ? name : work() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    // The stream flushes and closes on return, before the caller can use the path.
    f << content;
    return path;
}

std::string temp_tree::read_file(const std::string &name) const {
    std::string path = name.size() && name[0] == '/' ? name : work() + "/" + name;
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives "".
    ss << f.rdbuf();
    return ss.str();
}

} // namespace vt
