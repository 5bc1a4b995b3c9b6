// A temporary directory tree for one run of the client: its own HOME and working directory,
// removed again with everything in it.
#pragma once

#include <string>

namespace vt {

// A fresh directory tree (home/ and work/) removed again when the test ends.
class temp_tree {
  public:
    temp_tree();
    ~temp_tree();
    temp_tree(const temp_tree &) = delete;
    temp_tree &operator=(const temp_tree &) = delete;
    const std::string &root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string work() const { return root_ + "/work"; }
    // Writes a file relative to the work directory (or absolute).
    std::string write_file(const std::string &name, const std::string &content) const;
    std::string read_file(const std::string &name) const;

  private:
    std::string root_;
};

} // namespace vt
