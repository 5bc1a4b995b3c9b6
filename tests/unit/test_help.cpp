// The help file that the build installs: every command of the client has an entry of its
// own, found by its full name, and the topics the introduction names exist.
#include "unit_support.h"
#include "varnel_test.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Reads help from the compressed file beside the built program, from a directory that has
// none of its own.
class HelpFile : public unit::client_test {
  protected:
    vt::temp_tree tree;
    std::string saved_cwd, saved_home;
    void SetUp() override {
        client_test::SetUp();
        char cwd[4096];
        saved_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        ASSERT_EQ(chdir(tree.work().c_str()), 0);
        setenv("HOME", tree.home().c_str(), 1);
        zorvek_exec = VARNEL_BINARY;
    }
    void TearDown() override {
        if (chdir(saved_cwd.c_str())) ADD_FAILURE() << "chdir back";
        setenv("HOME", saved_home.c_str(), 1);
        client_test::TearDown();
    }
};

TEST_F(HelpFile, EveryCommandHasAnEntryOfItsOwn) {
    ASSERT_EQ(command_count, 160);
    for (int i = 0; i < command_count; i++) {
        std::string name = command_name(i);
        std::string shown = run(("#help " + name).c_str());
        // Each entry starts with the command's own syntax line.
        std::string head = "#" + name;
        EXPECT_EQ(shown.compare(0, head.size(), head), 0) << name << ":\n" << shown;
        char after = shown.size() > head.size() ? shown[head.size()] : '\0';
        EXPECT_TRUE(after == ' ' || after == '\n') << name << ":\n" << shown;
        EXPECT_EQ(shown.find("#Sorry"), std::string::npos) << name;
        // With the command character in front it is the same entry.
        EXPECT_EQ(run(("#help #" + name).c_str()), shown) << name;
    }
}

TEST_F(HelpFile, TheTopicsOfTheIntroductionExist) {
    std::string intro = run("#help");
    EXPECT_EQ(intro.find("#Sorry"), std::string::npos);
    const char *topics[] = {"commands", "builtins", "colors",  "functions",
                            "keys",     "options",  "patterns"};
    for (const char *topic : topics) {
        EXPECT_NE(intro.find(std::string("#help ") + topic), std::string::npos) << topic;
        std::string shown = run((std::string("#help ") + topic).c_str());
        EXPECT_GT(vt::lines_of(shown).size(), 3u) << topic;
        EXPECT_EQ(shown.find("#Sorry"), std::string::npos) << topic;
    }
    EXPECT_EQ(run("#help nosuchthing"), "#Sorry, no help on that word.\n");
}

// A command added to the client must be added to the page that lists them all.
TEST_F(HelpFile, TheCommandsPageNamesEveryCommand) {
    std::string page = " " + run("#help commands") + " ";
    for (char &c : page)
        if (c == '\n') c = ' ';
    for (int i = 0; i < command_count; i++) {
        std::string name = command_name(i);
        EXPECT_NE(page.find(" " + name + " "), std::string::npos) << name;
    }
}

} // namespace
