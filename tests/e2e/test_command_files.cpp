// Reading command files with #read: the interpreter line, the command character taken
// from the first line, continuation lines and their joining, and the length limits.
#include "varnel_test.h"

#include <gtest/gtest.h>

using vt::run_varnel;
using vt::temp_tree;

namespace {

const char VERBOSE_ON[] = "#Output from #reads will now be shown.\n";
const char CHAR_HASH[] = "#OK. ZORVEK-CHAR is now {#}\n";
const char NO_SESSION[] = "#NO SESSION ACTIVE. USE THE #SESSION COMMAND TO START ONE.\n";

// Reads `content` as file f in a verbose client and returns what was shown after the
// #verbose confirmation.
std::string read_verbose(const std::string &content) {
    temp_tree tree;
    tree.write_file("f", content);
    auto r = run_varnel(tree, "#verbose 1\n#read f\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(VERBOSE_ON, 0), 0u) << r.out;
    return r.out.substr(strlen(VERBOSE_ON));
}

} // namespace

TEST(CommandFiles, ContinuationLinesJoinAsTheRulesSay) {
    const struct {
        const char *file;
        const char *shown; // after the command-character message
    } cases[] = {
        {"#showme {a\n  b}\n", "a b\n"},
        {"#showme {x\n\t}\n", "x\n"},
        {"#showme {\n  #nope}\n", "#nope\n"},
        {"#showme a;\n  #showme b\n", "a\nb\n"},
        {"#showme a \n  b\n", "a b\n"},
        {"#showme one\n\n\n#showme two\n", "one\ntwo\n"},
        {"#showme crlf\r\n  joined\r\n", "crlf joined\n"},
        {"#showme \v\f\n\v  x\n", "x\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_verbose(c.file), std::string(CHAR_HASH) + c.shown) << c.file;
}

TEST(CommandFiles, IndentedLineAfterTextIsACommandOfItsOwn) {
    EXPECT_EQ(read_verbose("look\n  #showme own\n"), std::string(NO_SESSION) + NO_SESSION);
}

TEST(CommandFiles, InterpreterLineIsSkipped) {
    EXPECT_EQ(read_verbose("#!/usr/bin/varnel -q\n#showme second\n"),
              std::string(CHAR_HASH) + "second\n");
}

TEST(CommandFiles, FirstLineChoosesTheCommandCharacter) {
    temp_tree tree;
    tree.write_file("f", "/showme hidden\n/nosuch\n");
    auto r = run_varnel(tree, "#read f\nlook\n/showme after\n");
    EXPECT_EQ(r.out, "#OK. ZORVEK-CHAR is now {/}\n"
                     "#UNKNOWN ZORVEK-COMMAND: [/nosuch]\n"
                     "#NO SESSION ACTIVE. USE THE /SESSION COMMAND TO START ONE.\n"
                     "after\n");
}

TEST(CommandFiles, ContinuationBeyond2047BytesIsReportedAndDropped) {
    std::string first = "#showme " + std::string(2000, 'x');
    std::string file = first + "\n  " + std::string(100, 'y') + "\n#showme next\n";
    EXPECT_EQ(read_verbose(file), std::string(CHAR_HASH) +
                                      "#ERROR! LINE 2 TOO LONG IN f, TRUNCATING\n" +
                                      std::string(2000, 'x') + "\nnext\n");
}

TEST(CommandFiles, OverlongPhysicalLineIsReportedOnceAndItsTailNeverRuns) {
    std::string line = "#nope " + std::string(4089, 'a');
    ASSERT_EQ(line.size(), 4095u);
    line += "#showme leak" + std::string(5000, 'b') + "#showme leak2";
    EXPECT_EQ(read_verbose(line + "\n#showme after\n"),
              std::string("#ERROR! LINE 1 TOO LONG IN f, TRUNCATING\n") + CHAR_HASH + "after\n");
}

TEST(CommandFiles, NoPieceOfAnOverlongLineRuns) {
    const std::string TOO_LONG = "#ERROR! LINE 2 TOO LONG IN f, TRUNCATING\n";
    // Commands whose first 4095 bytes would run half-written.
    const std::string cut_at_hash = "#nope " + std::string(4087, 'a') + ";#";
    const std::string alias = "#alias {half} {" + std::string(4080, 'b');
    const struct {
        std::string second_line; // between "#showme first" and "#showme next"
        std::string shown;       // what "#showme first" and this line show
    } cases[] = {
        // The message comes as the line is read, before the command above it runs.
        {cut_at_hash + "showme tail", TOO_LONG + "first\n"},
        {alias + "}", TOO_LONG + "first\n"},
        // A continuation line that is too long is reported once, not twice.
        {"  " + std::string(5000, 'c'), TOO_LONG + "first\n"},
        // The line end is not part of the line: 4095 bytes and CR LF still fit, and all
        // of them run.
        {cut_at_hash, "first\n#UNKNOWN ZORVEK-COMMAND: [#]\n"},
        {cut_at_hash + "\r", "first\n#UNKNOWN ZORVEK-COMMAND: [#]\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            read_verbose("#showme first\n" + c.second_line + "\n#showme next\n#alias {half}\n"),
            CHAR_HASH + c.shown + "next\n#No match(es) found for {half}.\n")
            << c.second_line.substr(0, 20);
}

TEST(CommandFiles, ACarriageReturnEndsALineOnlyAtItsEnd) {
    EXPECT_EQ(read_verbose("#showme a\rb\n#showme c\r\r\n#showme d\r"),
              std::string(CHAR_HASH) + "a\rb\nc\r\nd\n");
}

TEST(CommandFiles, BytesThatAreNotUtf8BecomeQuestionMarks) {
    EXPECT_EQ(read_verbose("#showme caf\xe9 \xc3\n"), std::string(CHAR_HASH) + "caf? ?\n");
}

TEST(CommandFiles, NestedReadsRunInPlace) {
    temp_tree tree;
    tree.write_file("a", "#showme a1\n#read b\n#showme a2\n");
    tree.write_file("b", "#showme b1\n");
    auto r = run_varnel(tree, "#verbose on\n#read a\n");
    // Only the outermost read takes the command character from its first line.
    EXPECT_EQ(r.out, std::string(VERBOSE_ON) + CHAR_HASH + "a1\nb1\na2\n");
}

TEST(CommandFiles, QuietReadShowsOnlyErrors) {
    temp_tree tree;
    tree.write_file("f", "#showme hidden\n#bad\n");
    auto r = run_varnel(tree, "#read f\n#showme visible\n");
    EXPECT_EQ(r.out, std::string(CHAR_HASH) + "#UNKNOWN ZORVEK-COMMAND: [#bad]\nvisible\n");
}

TEST(CommandFiles, ReadErrors) {
    temp_tree tree;
    tree.write_file(tree.home() + "/inhome", "#showme from home\n");
    auto r =
        run_varnel(tree, "#read\n#read missing\n#read ~/nothere\n#verbose 1\n#read ~/inhome\n");
    EXPECT_EQ(r.out, "#Syntax: #read filename\n"
                     "#ERROR - COULDN'T OPEN FILE {missing}.\n"
                     "#ERROR - COULDN'T OPEN FILE {" +
                         tree.home() + "/nothere}.\n" + VERBOSE_ON + CHAR_HASH + "from home\n");
}
