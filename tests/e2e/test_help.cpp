// #help through the real client: the four places the help file is looked for, the help
// file format (shared headings, abbreviations, the end of the entry list), and the message
// when there is no help file at all.
#include "files_support.h"
#include "varnel_test.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using vt::temp_tree;

namespace {

// Compresses `text` into `path` with the real gzip.
void write_help(const std::string &path, const std::string &text) {
    std::string plain = path + ".txt";
    // The temporary stream is closed at the end of this statement, so gzip below reads the
    // complete text.
    std::ofstream(plain) << text;
    vt::shell_output("gzip -c " + vt::shell_quote(plain) + " > " + vt::shell_quote(path));
    // Leaves only the compressed file in the tree, so that a test's directory holds no help text
    // other than what it put there on purpose.
    std::filesystem::remove(plain);
}

// Runs the client with `argv0` as its own name (so the help file beside it is looked for
// there), `input` on its standard input, in the tree's work directory and home; `env` adds
// NAME=value words to its environment.
std::string run_as(const temp_tree &tree, const std::string &argv0, const std::string &input,
                   const std::string &env = "") {
    // cd runs in the outer shell, so "./" in the client means the work directory. printf %s passes
    // the input on unchanged, without reading % or backslashes in it. The command for bash -c is
    // quoted twice, once for each shell that parses it, and exec -a is what replaces the program's
    // name. `env` goes in unquoted, so callers must quote its values themselves.
    return vt::shell_output("cd " + vt::shell_quote(tree.work()) + " && printf %s " +
                            vt::shell_quote(input) + " | HOME=" + vt::shell_quote(tree.home()) +
                            " LANG=C.UTF-8 " + env + " bash -c " +
                            vt::shell_quote("exec -a " + vt::shell_quote(argv0) + " " +
                                            vt::shell_quote(VARNEL_BINARY)));
}

// Text before the first ~~ is the introduction, from which the ~hidden line is left out. Headings
// in a row share the text below them, ~~ ends an entry, and ~* ends the list, so ~after cannot be
// found.
const char SAMPLE[] = "Intro line one.\n"
                      "~hidden\n"
                      "Intro line two.\n"
                      "~~\n"
                      "~alpha\n"
                      "~alias\n"
                      "Shared text.\n"
                      "~~\n"
                      "~also\n"
                      "Text of also.\n"
                      "~~\n"
                      "~*\n"
                      "~after\n"
                      "Never reached.\n"
                      "~~\n";

TEST(Help, FormatOfTheHelpFile) {
    temp_tree tree;
    write_help(tree.work() + "/Varnel_help.gz", SAMPLE);
    // "al" fits alpha, alias and also, and the first in the file wins. "#als" fits only also; its
    // command character is ignored, and the last line checks that this still holds once the
    // character has been changed to /.
    auto r = vt::run_varnel(tree, "#help\n#help al\n#help alias\n#help #als\n#help after\n"
                                  "#help zzz\n#char /\n/help /also\n");
    EXPECT_EQ(r.out, "Intro line one.\nIntro line two.\n"
                     "Shared text.\n"
                     "Shared text.\n"
                     "Text of also.\n"
                     "#Sorry, no help on that word.\n"
                     "#Sorry, no help on that word.\n"
                     "#OK. ZORVEK-CHAR is now {/}\n"
                     "Text of also.\n");
}

// The last entry has no closing ~~. Its text is still shown, but reaching the end of the file also
// brings the apology, so both lines are expected.
TEST(Help, AnEntryThatRunsToTheEndOfTheFileEndsWithTheApology) {
    temp_tree tree;
    write_help(tree.home() + "/Varnel_help.gz", "intro\n~~\n~last\nlast text\n");
    auto r = vt::run_varnel(tree, "#help last\n#help\n");
    // The home directory is the last place looked in; the build's own file is found first.
    EXPECT_EQ(r.out.find("last text"), std::string::npos);
    // Under this name there is no help file beside the program, so the search gets as far as the
    // home directory.
    std::string out = run_as(tree, tree.work() + "/varnel", "#help last\n#help\n");
    EXPECT_EQ(out, "last text\n#Sorry, no help on that word.\nintro\n");
}

// Three files are set up so that each answer names its source. The uncompressed Varnel_help in the
// work directory must be passed over, which leaves the file beside the program to win over the one
// at home.
TEST(Help, TheCurrentDirectoryComesFirstAndOnlyCompressedFilesCount) {
    temp_tree tree;
    write_help(tree.home() + "/Varnel_help.gz", "from home\n~~\n");
    write_help(tree.work() + "/beside_help.gz", "from beside\n~~\n");
    tree.write_file("Varnel_help", "plain text\n~~\n");
    std::string beside = tree.work() + "/beside";
    EXPECT_EQ(run_as(tree, beside, "#help\n"), "from beside\n");
    // The same command now gives another answer, because ./Varnel_help.gz is tried before the file
    // named after the program.
    write_help(tree.work() + "/Varnel_help.gz", "from here\n~~\n");
    EXPECT_EQ(run_as(tree, beside, "#help\n"), "from here\n");
}

TEST(Help, WithoutAHelpFileTheFourPlacesAreListed) {
    // An installed file would be found in the second place, and the message under test would not
    // appear.
    if (std::filesystem::exists("/usr/local/share/varnel/Varnel_help.gz"))
        GTEST_SKIP() << "an installed help file is in the way";
    temp_tree tree;
    // A plain file must not count as found, even in the first place searched.
    tree.write_file("Varnel_help", "uncompressed\n~~\n");
    std::string argv0 = tree.work() + "/varnel";
    // The places are listed in the order they are searched. The third is the program's own name
    // with _help.gz added, so it follows argv0 rather than the directory of the real binary.
    EXPECT_EQ(run_as(tree, argv0, "#help\n"), "#Help file not found - no help available.\n"
                                              "#Locations checked:\n"
                                              "#      ./Varnel_help.gz\n"
                                              "#      /usr/local/share/varnel/Varnel_help.gz\n"
                                              "#      " +
                                                  argv0 +
                                                  "_help.gz\n"
                                                  "#      " +
                                                  tree.home() + "/Varnel_help.gz\n");
}

// Covers both sides of VARNEL_HELP_DIR: a directory that holds a help file, used only when the
// usual places have none, and one that does not exist, which must then be listed as a fifth place.
TEST(Help, ARelocatedInstallNamesItsHelpDirectoryInTheEnvironment) {
    if (std::filesystem::exists("/usr/local/share/varnel/Varnel_help.gz"))
        GTEST_SKIP() << "an installed help file is in the way";
    temp_tree tree;
    std::string dir = tree.work() + "/root/usr/share/varnel";
    std::filesystem::create_directories(dir);
    write_help(dir + "/Varnel_help.gz", "relocated\n~~\n");
    // Only a name: nothing is created at this path, and the binary that runs is still the built
    // one.
    std::string argv0 = tree.work() + "/root/usr/bin/varnel";
    std::string env = "VARNEL_HELP_DIR=" + vt::shell_quote(dir);
    EXPECT_EQ(run_as(tree, argv0, "#help\n", env), "relocated\n");
    // it is the last place looked in: every usual one still comes first
    write_help(tree.home() + "/Varnel_help.gz", "from home\n~~\n");
    EXPECT_EQ(run_as(tree, argv0, "#help\n", env), "from home\n");

    std::string missing = tree.work() + "/nowhere";
    // The home file from the step above would be found first and hide the message.
    std::filesystem::remove(tree.home() + "/Varnel_help.gz");
    // The directory from the variable comes last in the list, after the home directory, with the
    // file name Varnel_help.gz added to it.
    EXPECT_EQ(run_as(tree, argv0, "#help\n", "VARNEL_HELP_DIR=" + vt::shell_quote(missing)),
              "#Help file not found - no help available.\n"
              "#Locations checked:\n"
              "#      ./Varnel_help.gz\n"
              "#      /usr/local/share/varnel/Varnel_help.gz\n"
              "#      " +
                  argv0 +
                  "_help.gz\n"
                  "#      " +
                  tree.home() +
                  "/Varnel_help.gz\n"
                  "#      " +
                  missing + "/Varnel_help.gz\n");
}

// Uses the help file that comes with the build, not one written by the test, so it fails when that
// file is not found or its alias entry changes its first words.
TEST(Help, TheBuiltProgramFindsItsOwnHelp) {
    temp_tree tree;
    auto r = vt::run_varnel(tree, "#help\n#help ali\n");
    // rfind from position 0 can match only at the very start, so nothing may be shown ahead of the
    // introduction.
    EXPECT_EQ(r.out.rfind("Varnel is a console client", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("#alias {name} {commands}\n"), std::string::npos) << r.out;
    // The apology would also appear if the alias entry lacked its closing ~~, so this checks the
    // end of the entry as well as its presence.
    EXPECT_EQ(r.out.find("#Sorry"), std::string::npos) << r.out;
}

} // namespace
