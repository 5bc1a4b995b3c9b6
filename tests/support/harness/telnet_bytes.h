// Telnet commands and option numbers as the tests write them on the wire, and byte strings
// given as numbers so that a negotiation reads like the protocol: bytes({IAC, WILL, ECHO}).
// The program's own telnet.h names some of these at global scope; files that include it
// reach these through the namespace.
#pragma once

#include <initializer_list>
#include <string>

namespace vt {

namespace telnet {

enum : int {
    IAC = 255,
    DONT = 254,
    DO = 253,
    WONT = 252,
    WILL = 251,
    SB = 250,
    GA = 249,
    SE = 240,
    EOR = 239,
};

// Option numbers, apart because EOR is both a command and an option. <termios.h> defines ECHO
// as a macro, so a file that uses these names cannot include it.
namespace opt {
enum : int {
    ECHO = 1,
    SGA = 3,
    TTYPE = 24,
    END_OF_RECORD = 25,
    NAWS = 31,
    COMPRESS2 = 86,
};
} // namespace opt

} // namespace telnet

// Bytes given by value, so telnet commands read as numbers: bytes({255, 251, 1}).
std::string bytes(std::initializer_list<int> b);

} // namespace vt
