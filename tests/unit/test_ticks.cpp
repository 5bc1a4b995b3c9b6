// The ticker's arithmetic with a clock the test controls (check_event takes the time), the
// due events it runs, and the ticker commands with their range errors.
#include "unit_support.h"

#include <ctime>
#include <string>

namespace {

class Ticker : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        magic_close_hook = true;
        ses = nullsession;
        ses->tick_size = 60;
        ses->pretick = 10;
        ses->time0 = 1000;
        ses->tickstatus = true;
    }
    // Runs check_event at `now` and returns what it showed; the wake-up time goes to `next`.
    std::string at(time_t now, time_t *next) {
        unit::captured().clear();
        *next = check_event(now, ses);
        return unit::captured();
    }
    session *ses = nullptr;
};

TEST_F(Ticker, TicksOnTheGridAndWakesForTheWarning) {
    const struct {
        time_t time0;
        time_t now;
        const char *shown;
        time_t next;
        time_t time0_after;
    } cases[] = {
        {1000, 1059, "", 1060, 1000},           // the warning second is past
        {1000, 1060, "#TICK!!!\n", 1110, 1060}, // tick; wake for the next warning
        {1000, 1075, "#TICK!!!\n", 1110, 1060}, // late: back onto the grid, no repeat
        {1000, 1200, "#TICK!!!\n", 1230, 1180}, // several missed ticks give one
        {1060, 1100, "", 1110, 1060},           // sleep until the warning
        {1060, 1115, "", 1120, 1060},           // after the warning: until the tick
    };
    for (const auto &c : cases) {
        ses->time0 = c.time0;
        ses->time10 = 0;
        time_t next;
        EXPECT_EQ(at(c.now, &next), c.shown) << c.now;
        EXPECT_EQ(next, c.next) << c.now;
        EXPECT_EQ(ses->time0, c.time0_after) << c.now;
    }
}

TEST_F(Ticker, WarningComesOnceInItsSecondWithTheFixedText) {
    ses->time0 = 1060;
    ses->pretick = 3; // the text says 10 whatever the offset
    time_t next;
    EXPECT_EQ(at(1117, &next), "#10 SECONDS TO TICK!!!\n");
    EXPECT_EQ(next, 1120);
    EXPECT_EQ(ses->time10, 1117);
    EXPECT_EQ(at(1117, &next), "");
    EXPECT_EQ(next, 1120);
    EXPECT_EQ(at(1120, &next), "#TICK!!!\n");
    EXPECT_EQ(next, 1177);
}

TEST_F(Ticker, WithoutWarningOrWithTickerOffOnlyTheTickCounts) {
    ses->pretick = 0;
    time_t next;
    EXPECT_EQ(at(1010, &next), "");
    EXPECT_EQ(next, 1060);
    EXPECT_EQ(at(1060, &next), "#TICK!!!\n");
    EXPECT_EQ(next, 1120);

    // Off, the phase keeps running silently and nobody is woken for a warning.
    ses->pretick = 10;
    ses->tickstatus = false;
    EXPECT_EQ(at(1111, &next), "");
    EXPECT_EQ(next, 1120);
    EXPECT_EQ(at(1130, &next), "");
    EXPECT_EQ(ses->time0, 1120);
    EXPECT_EQ(next, 1180);
}

TEST_F(Ticker, HooksRunBeforeTheMessagesWithTheirOutputFirst) {
    run("#hooks tick {#showme hook tick}");
    run("#hooks pretick {#showme hook pretick}");
    ses->mesvar[MSG_HOOK] = false;
    time_t next;
    EXPECT_EQ(at(1050, &next), "hook pretick\n#10 SECONDS TO TICK!!!\n");
    EXPECT_EQ(at(1060, &next), "hook tick\n#TICK!!!\n");
    ses->tickstatus = false;
    EXPECT_EQ(at(1120, &next), "");
}

TEST_F(Ticker, EventsComeFirstAndWakeTheLoopWhenEarlier) {
    time_t now = 0;
    // The delays count from the clock: add them again if its second turned meanwhile.
    for (int attempt = 0; attempt < 3; attempt++) {
        kill_events(ses);
        now = time(nullptr);
        run("#delay 5 {#showme five}");
        run("#delay 0 {#showme first}");
        run("#delay 0 {#showme second}");
        if (time(nullptr) == now) break;
    }
    ses->time0 = now - 20; // tick at now + 40, warning at now + 30
    time_t next;
    // Events due in the same second run in the order they were added.
    EXPECT_EQ(at(now, &next), "[EVENT: #showme first]\nfirst\n[EVENT: #showme second]\nsecond\n");
    EXPECT_EQ(next, now + 5);
    EXPECT_EQ(at(now + 5, &next), "[EVENT: #showme five]\nfive\n");
    EXPECT_EQ(next, now + 30);
    EXPECT_EQ(ses->events, nullptr);
}

TEST_F(Ticker, AnEventAddedByAnEventWaitsForTheNextPass) {
    time_t now = time(nullptr);
    ses->tickstatus = false;
    ses->time0 = now;
    ses->mesvar[MSG_EVENT] = false;
    run("#alias again {#showme again;#delay 0 again}");
    run("#delay 0 again");
    time_t next;
    EXPECT_EQ(at(now + 1, &next), "again\n");
    EXPECT_EQ(next, now + 2);
    ASSERT_NE(ses->events, nullptr);
    EXPECT_EQ(at(now + 2, &next), "again\n");
    EXPECT_EQ(next, now + 3);
}

TEST_F(Ticker, TickCommandCountsDownWhetherOnOrOff) {
    for (bool on : {true, false}) {
        ses->tickstatus = on;
        time_t before = time(nullptr);
        ses->time0 = before - 59;
        std::string shown = run("#tick");
        if (time(nullptr) != before) continue; // the second turned over under the test
        EXPECT_EQ(shown, "THERE'S NOW 1 SECONDS TO NEXT TICK.\n");
    }
}

TEST_F(Ticker, OnAndOffKeepThePhaseUnlessItWasNeverSet) {
    EXPECT_EQ(run("#tickoff"), "#TICKER IS NOW OFF.\n");
    EXPECT_FALSE(ses->tickstatus);
    EXPECT_EQ(run("#tickon"), "#TICKER IS NOW ON.\n");
    EXPECT_TRUE(ses->tickstatus);
    EXPECT_EQ(ses->time0, 1000);
    ses->time0 = 0;
    time_t before = time(nullptr);
    run("#tickon");
    EXPECT_GE(ses->time0, before);
}

TEST_F(Ticker, TicksizeChecksItsNumberAndRestartsThePhase) {
    const struct {
        const char *line;
        const char *shown;
    } errors[] = {
        {"#ticksize 0", "#TICKSIZE OUT OF RANGE (1..2147483647)\n"},
        {"#ticksize 2147483647", "#TICKSIZE OUT OF RANGE (1..2147483647)\n"},
        {"#ticksize 99999999999999999999", "#TICKSIZE OUT OF RANGE (1..2147483647)\n"},
        {"#ticksize 5x", "#TICKSIZE OUT OF RANGE (1..2147483647)\n"},
        {"#ticksize x", "#SYNTAX: #ticksize <number>\n"},
        {"#ticksize -5", "#SYNTAX: #ticksize <number>\n"},
        {"#ticksize", "#SYNTAX: #ticksize <number>\n"},
    };
    for (const auto &c : errors) {
        EXPECT_EQ(run(c.line), c.shown) << c.line;
        EXPECT_EQ(ses->tick_size, 60) << c.line;
        EXPECT_EQ(ses->time0, 1000) << c.line;
    }
    time_t before = time(nullptr);
    EXPECT_EQ(run("#ticksize 2147483646"), "#OK. NEW TICKSIZE SET\n");
    EXPECT_EQ(ses->tick_size, 2147483646);
    EXPECT_GE(ses->time0, before);
    time_t next;
    at(ses->time0 + 1, &next);
    EXPECT_EQ(next, ses->time0 + 2147483646 - 10);
}

TEST_F(Ticker, PretickSetsTogglesAndChecksAgainstTheTickSize) {
    const struct {
        const char *line;
        const char *shown;
        int pretick_after;
    } steps[] = {
        {"#pretick", "#OK. PRETICK TURNED OFF\n", 0},
        {"#pretick", "#OK. PRETICK SET TO 10\n", 10},
        {"#pretick 60", "#PRETICK (60) has to be smaller than #TICKSIZE (60)\n", 10},
        {"#pretick 2147483647", "#PRETICK VALUE OUT OF RANGE (0..2147483647)\n", 10},
        {"#pretick -1", "#PRETICK VALUE OUT OF RANGE (0..2147483647)\n", 10},
        {"#pretick 3s", "#PRETICK VALUE OUT OF RANGE (0..2147483647)\n", 10},
        {"#pretick 59", "#OK. PRETICK SET TO 59\n", 59},
        {"#show_pretick 0", "#OK. PRETICK TURNED OFF\n", 0},
        {"#ticksize 10", "#OK. NEW TICKSIZE SET\n", 0},
        {"#pretick", "#PRETICK (10) has to be smaller than #TICKSIZE (10)\n", 0},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(run(s.line), s.shown) << s.line;
        EXPECT_EQ(ses->pretick, s.pretick_after) << s.line;
    }
}

} // namespace
