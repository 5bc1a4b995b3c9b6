// Byte strings given as numbers.
#include "telnet_bytes.h"

namespace vt {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

} // namespace vt
