// The game lines every whole-program benchmark sends: about 55 bytes each, every third one
// coloured, as a game sends them.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline std::string game_lines(int count) {
    static const char *const plain[] = {
        "The goblin hits you with a rusty dagger. [HP:%d/250]\r\n",
        "Bob tells you 'meet me at the north gate at %d'.\r\n",
        "You are standing in a small square, exits: %d.\r\n",
        "A cold wind blows from the north. It is %d o'clock.\r\n",
    };
    static const char *const coloured[] = {
        "\x1b[1;31mYou hit the goblin hard.\x1b[0m Damage: %d pts\r\n",
        "\x1b[32mThe guard\x1b[0m says: Move along, number %d.\r\n",
    };
    std::string s;
    char line[128];
    for (int i = 0; i < count; i++) {
        const char *fmt = i % 3 == 2 ? coloured[(i / 3) % 2] : plain[i % 4];
        snprintf(line, sizeof line, fmt, i % 1000);
        s += line;
    }
    return s;
}

} // namespace bench
