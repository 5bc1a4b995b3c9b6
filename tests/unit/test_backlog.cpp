// The lines a background session keeps: the newest ones up to its bound, in order, however
// often the ring has wrapped and whenever the bound changes.
#include "unit_support.h"

#include <string>
#include <vector>

namespace {

class Backlog : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        ses = make_session_record("bg");
        ses->replay = true;
        activesession = ses;
    }
    void TearDown() override {
        activesession = nullsession;
        free_session_record(ses);
        client_test::TearDown();
    }
    void keep(int from, int to) {
        for (int i = from; i <= to; i++)
            backlog_keep(ses, ("line " + std::to_string(i)).c_str());
    }
    // What switching to the session shows, less the frame around the lines.
    std::string replayed() {
        unit::captured().clear();
        backlog_show(ses);
        return unit::captured();
    }
    static std::string lines(int from, int to, int count) {
        std::string s =
            "#--- " + std::to_string(count) + " lines while 'bg' was in the background ---\n";
        for (int i = from; i <= to; i++)
            s += "line " + std::to_string(i) + "\n";
        return s + "#--- end of the background lines of 'bg' ---\n";
    }
    session *ses = nullptr;
};

TEST_F(Backlog, TheNewestLinesAreKeptInOrderThroughWrapsAndNewBounds) {
    backlog_command("3", ses);
    keep(1, 2); // not full yet
    EXPECT_EQ(replayed(), lines(1, 2, 2));
    EXPECT_EQ(replayed(), ""); // shown once, then forgotten
    keep(1, 8);                // wrapped twice, slots reused
    EXPECT_EQ(replayed(), lines(6, 8, 3));
    keep(1, 7);
    backlog_command("5", ses); // a larger bound keeps what is there and grows
    keep(8, 9);
    EXPECT_EQ(replayed(), lines(5, 9, 5));
    keep(1, 7);
    backlog_command("2", ses); // a smaller one drops the oldest at once
    EXPECT_EQ(ses->backlog.held, 2u);
    keep(8, 8);
    EXPECT_EQ(replayed(), lines(7, 8, 2));
    backlog_command("0", ses);
    keep(1, 3);
    EXPECT_EQ(replayed(), "");
}

} // namespace
