// The client started through pipes: options, the start-up file, the pipe driver's
// input and output, and the orderly end.
#include "varnel_test.h"

#include <csignal>
#include <gtest/gtest.h>

using vt::run_options;
using vt::run_varnel;
using vt::temp_tree;

// The input stops without `#end`: running out of it is enough for a normal exit. The exact
// comparison also shows that no greeting is printed when output goes to a pipe.
TEST(Startup, EndOfPipedInputEndsInOrderWithStatusZero) {
    auto r = run_varnel("#showme one\n#showme two\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "one\ntwo\n");
    EXPECT_EQ(r.err, "");
}

TEST(Startup, OptionErrorsExitWithStatusOne) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-c"}, "Invalid option: bare -c\n"},
        {{"-r"}, "Invalid option: bare -r\n"},
        {{"-s"}, "Invalid option: bare -s\n"},
        {{"-S"}, "Invalid option: bare -S\n"},
        {{"-s", "host"}, "Bad option: -s needs both an address and a port number!\n"},
        {{"-S", "host"}, "Bad option: -s needs both an address and a port number!\n"},
        {{"-vq"}, "Invalid option: {-vq}\n"},
        {{"-x"}, "Invalid option: {-x}\n"},
        {{"-"}, "Invalid option: {-}\n"},
        {{"-v", "-c", "#showme x", "--bogus"}, "Invalid option: {--bogus}\n"},
    };
    // The input is empty, so whatever the client prints comes from handling its arguments.
    for (const auto &c : cases) {
        run_options opts;
        opts.args = c.args;
        auto r = run_varnel("", opts);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        // Matters most for the last case: `-v` and `-c` are valid and stand before `--bogus`, yet
        // nothing of theirs is shown. One bad argument stops the program before the good ones act.
        EXPECT_EQ(r.out, "") << c.message;
    }
}

TEST(Startup, VersionOptionPrintsAndExits) {
    run_options opts;
    // The `-c` command must leave no trace, since `--version` ends the program before commands
    // run.
    opts.args = {"--version", "-c", "#showme never"};
    auto r = run_varnel("", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Varnel version 1.0.0\n");
}

// The `-c` commands run in the order given and before piped input is read. One option may hold
// several commands separated by semicolons.
TEST(Startup, CommandOptionRunsInOrder) {
    run_options opts;
    opts.args = {"-c", "#showme first", "-c", "#showme second;#showme third"};
    auto r = run_varnel("#showme typed\n", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "first\nsecond\nthird\ntyped\n");
}

TEST(Startup, StartupFileFromWorkingDirectoryThenHome) {
    {
        temp_tree tree;
        // Informational messages are off while the file is read; errors still show.
        // A first line beginning with punctuation sets the command character.
        tree.write_file(".zorvekrc", "#showme hidden\n#from-cwd\n");
        // Both files exist here, and each holds an unknown command with its own name, so the error
        // shows which of them was read.
        tree.write_file(tree.home() + "/.zorvekrc", "#from-home\n");
        // The exact match proves three things: the file in the working directory wins, the one in
        // the home directory is then not read as well, and `#showme hidden` stays silent.
        EXPECT_EQ(run_varnel(tree, "").out,
                  "#OK. ZORVEK-CHAR is now {#}\n#UNKNOWN ZORVEK-COMMAND: [#from-cwd]\n");
    }
    {
        temp_tree tree;
        // With no file in the working directory, the one in the home directory is used.
        tree.write_file(tree.home() + "/.zorvekrc", "#from-home\n");
        EXPECT_EQ(run_varnel(tree, "").out,
                  "#OK. ZORVEK-CHAR is now {#}\n#UNKNOWN ZORVEK-COMMAND: [#from-home]\n");
        // Any argument at all keeps the start-up file from being read.
        run_options opts;
        opts.args = {"-c", "#nope"};
        // The home file is still in this tree and would print its two lines if it were read, so
        // empty output shows that it was skipped.
        EXPECT_EQ(run_varnel(tree, "", opts).out, "");
    }
    {
        temp_tree tree;
        run_options opts;
        // Without HOME there is no home directory to look in, and the client must still start and
        // take commands.
        opts.unset_home = true;
        auto r = run_varnel(tree, "#showme fine\n", opts);
        EXPECT_EQ(r.out, "fine\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Startup, CommandFilesAreAnnouncedAndVerbosityFollowsItsPosition) {
    temp_tree tree;
    tree.write_file("a", "#showme in a\n");
    tree.write_file("b", "#showme in b\n");
    tree.write_file("c", "#showme in c\n");
    run_options opts;
    // Options and files are handled from left to right. `-q` covers a and b, which leave no output
    // at all, while `-v` covers c, which is announced and shows its text. The first expected line
    // is the report of `-v` itself.
    opts.args = {"-q", "a", "b", "-v", "c"};
    auto r = run_varnel(tree, "", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "#Output from #reads will now be shown.\n"
                     "#READING {c}\n"
                     "#OK. ZORVEK-CHAR is now {#}\n"
                     "in c\n");
}

TEST(Startup, FilesAreQuietUnlessVerboseButErrorsShow) {
    temp_tree tree;
    // One line whose output is suppressed and one that fails, to tell the two kinds of message
    // apart.
    tree.write_file("f", "#showme hidden\n#nosuch\n");
    run_options opts;
    opts.args = {"f", "missing"};
    auto r = run_varnel(tree, "", opts);
    // Without `-q` the file is announced, although its `#showme` text stays hidden. A missing file
    // is reported in place of the announcement.
    EXPECT_EQ(r.out, "#READING {f}\n"
                     "#OK. ZORVEK-CHAR is now {#}\n"
                     "#UNKNOWN ZORVEK-COMMAND: [#nosuch]\n"
                     "#FILE NOT FOUND: {missing}\n");
}

TEST(Startup, DoubleDashMakesEveryLaterArgumentAFile) {
    temp_tree tree;
    // The file carries the name of an option, so its error line can appear only if `-v` was taken
    // as a file name.
    tree.write_file("-v", "#nosuch-in-dash-v\n");
    run_options opts;
    opts.args = {"--", "-v"};
    auto r = run_varnel(tree, "", opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "#READING {-v}\n#OK. ZORVEK-CHAR is now {#}\n#UNKNOWN ZORVEK-COMMAND: "
                     "[#nosuch-in-dash-v]\n");
}

TEST(Startup, TerminationSignalEndsInOrder) {
    temp_tree tree;
    vt::varnel_process p(tree);
    p.send("#showme ready\n");
    // The reply proves that the client is up and handling input; a signal sent earlier could
    // arrive before its handler is installed and kill it.
    ASSERT_TRUE(p.wait_for("ready\n"));
    p.signal(SIGTERM);
    // Status zero means that the client ended by itself and was not killed by the signal.
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Startup, EndCommandEndsAtOnce) {
    // The line after `#end` is already waiting in the pipe and must be dropped.
    auto r = run_varnel("#showme before\n#end\n#showme after\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "before\n");
}

TEST(PipeDriver, ColourCodesArePlainTextWithoutATerminal) {
    // `~1~` and `~7~` are complete codes and vanish. `a~b`, `~12 ` without a closing tilde and
    // `~x~` without a number are not codes and stay as typed.
    auto r = run_varnel("#showme ~1~red~7~ a~b ~12 ~x~\n");
    EXPECT_EQ(r.out, "red a~b ~12 ~x~\n");
}

TEST(PipeDriver, ColourCodesBecomeAnsiOnATerminal) {
    run_options opts;
    // Only standard output is asked to be a terminal. That alone turns `~1~` into colour 34, `~4~`
    // into 31, and both `~7~` and `~-1~` into 37.
    opts.stdout_tty = true;
    opts.args = {"-c", "#showme ~1~red~7~;#showme x~4~y~-1~z"};
    auto r = run_varnel("", opts);
    EXPECT_EQ(r.status, 0);
    // The greeting comes first on a terminal; look at the end of the output.
    const std::string want = "\x1b[0;34;40mred\x1b[0;37;40m\n"
                             "x\x1b[0;31;40my\x1b[0;37;40mz\n"
                             "\x1b[0;37;40m\n";
    // Guards the subtraction on the next line: with a shorter output it would wrap around and
    // `substr` would throw.
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want);
    EXPECT_NE(r.out.find("#session <name> <host> <port>"), std::string::npos);
}

// A backspace removes the character before it and does nothing at the start of a line, and a
// carriage return before the newline is kept. A byte that is not valid UTF-8, or a sequence cut
// short by the line end, becomes the replacement character EF BF BD.
TEST(PipeDriver, InputEditingAndLineEnds) {
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"#showme ab\bc\n", "ac\n"},
        {"\b\b#showme x\n", "x\n"},
        {"#showme look\r\n", "look\r\n"},
        {"#showme caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        {"#showme bad\xff!\n", "bad\xef\xbf\xbd!\n"},
        {"#showme cut\xc3\n", "cut\xef\xbf\xbd\n"},
    };
    for (const auto &c : cases) {
        auto r = run_varnel(c.input);
        EXPECT_EQ(r.out, c.shown) << c.input;
    }
    // The length is given because a plain literal would end at the NUL. The 12 bytes include the
    // NUL and the newline, and the client is expected to drop the NUL and join a and b.
    std::string with_nul("#showme a\0b\n", 12);
    EXPECT_EQ(run_varnel(with_nul).out, "ab\n");
}

TEST(PipeDriver, OverlongInputLinesLoseTheirTail) {
    // A line of 6008 characters followed by a short one, to show that the cut-off part is not run
    // as a second command.
    std::string line = "#showme " + std::string(6000, 'x') + "\n#showme next\n";
    auto r = run_varnel(line);
    auto lines = vt::lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // 4088 characters of the line are kept, and the 8 of `#showme ` count among them, which leaves
    // 4080 x's to show.
    EXPECT_EQ(lines[0], std::string(4088 - 8, 'x'));
    EXPECT_EQ(lines[1], "next");
}
