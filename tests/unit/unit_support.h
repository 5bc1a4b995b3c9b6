// Shared fixture of the unit tests: a fresh null session for each test and the capture
// of everything the program shows, so tests can assert exact messages.
#pragma once

#include "zorvek.h"

#include <gtest/gtest.h>
#include <string>

namespace unit {

inline std::string &captured() {
    static std::string text;
    return text;
}

inline void capture_textout(const char *text) {
    captured() += text;
}

// Starts each test with the pipe driver whose output is captured, the command tables
// built, a new null session and the global settings at their start values.
class client_test : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool tables = false;
        userpipe_initdriver();
        user_init();
        tty = false;
        user_textout = capture_textout;
        if (!tables) {
            init_parse();
            tables = true;
        }
        zorvek_char = '#';
        puts_echoing = true;
        recursion = 0;
        in_read = 0;
        real_quiet = false;
        aborting = false;
        in_alias = false;
        pvars = nullptr;
        init_nullsession();
        captured().clear();
    }
    void TearDown() override {
        captured().clear();
        free_closed_sessions();
        free_session_record(nullsession);
        nullsession = sessionlist = activesession = nullptr;
    }

    // Runs one command line in the null session and returns what it showed.
    std::string run(const char *line) {
        captured().clear();
        activesession = parse_input(line, false, activesession);
        recursion = 0;
        return captured();
    }
    static std::string output() { return captured(); }
};

} // namespace unit
