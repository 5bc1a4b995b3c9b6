// The route graph: definitions and their listing, removal and the freeing of unused
// location names, the slot limit, and the shortest-way search behind #goto and #dogoto,
// including its tie rules, conditions and negative lengths.
#include "unit_support.h"

#include <memory>
#include <string>

namespace {

class Routes : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        nullsession->mesvar[MSG_VARIABLE] = false;
    }
    void quiet() { nullsession->mesvar[MSG_ROUTE] = false; }
    static std::string var(const char *name) {
        const char *v = get_hash(nullsession->myvars, name);
        return v ? v : "<unset>";
    }
    static int slot(const char *name) {
        for (int i = 0; i < MAX_LOCATIONS; i++)
            if (nullsession->locations[i] && !strcmp(nullsession->locations[i], name)) return i;
        return -1;
    }
    // The way #dogoto finds, as "distance: locations" (or "none").
    std::string way(const char *from, const char *to) {
        run("#unvariable {d};#unvariable {l}");
        std::string line = std::string("#dogoto {") + from + "} {" + to + "} {d} {l}";
        run(line.c_str());
        if (var("d") == "<unset>") return "none";
        return var("d") + ": " + var("l");
    }
};

TEST_F(Routes, DefineReplaceAndList) {
    EXPECT_EQ(run("#route {a} {b} {n}"),
              "#Ok. Way from {a} to {b} is now set to {n} (distance=10)\n");
    EXPECT_EQ(run("#route {a} {b} {n;n} 5"),
              "#Ok. Way from {a} to {b} is now set to {n;n} (distance=5)\n");
    EXPECT_EQ(count_routes(nullsession), 1);
    EXPECT_EQ(run("#route {b} {c} {e} 0x10 {$key == 1}"),
              "#Ok. Way from {b} to {c} is now set to {e} (distance=16) condition:{$key == 1}\n");
    EXPECT_EQ(run("#route {c} {a} {w} 010"),
              "#Ok. Way from {c} to {a} is now set to {w} (distance=8)\n");

    const char *all = "#THESE ROUTES HAVE BEEN DEFINED:\n"
                      "~7~{a~7~}->{b~7~}: {n;n~7~} d=5\n"
                      "~7~{b~7~}->{c~7~}: {e~7~} d=16 if {$key == 1~7~}\n"
                      "~7~{c~7~}->{a~7~}: {w~7~} d=8\n";
    EXPECT_EQ(run("#route"), all);
    EXPECT_EQ(run("#route {b}"), "#THESE ROUTES HAVE BEEN DEFINED:\n"
                                 "~7~{b~7~}->{c~7~}: {e~7~} d=16 if {$key == 1~7~}\n");
    EXPECT_EQ(run("#route {*} {a}"), "#THESE ROUTES HAVE BEEN DEFINED:\n"
                                     "~7~{c~7~}->{a~7~}: {w~7~} d=8\n");
    EXPECT_EQ(run("#route {a} {c}"), "#THAT ROUTE (c) IS NOT DEFINED.\n");
    EXPECT_EQ(run("#route {x*}"), "#THAT ROUTE (*) IS NOT DEFINED.\n");
    run("#unroute {*} {*}");
    EXPECT_EQ(run("#route"), "#THESE ROUTES HAVE BEEN DEFINED:\n");
}

TEST_F(Routes, BadAndNegativeDistances) {
    EXPECT_EQ(run("#route {a} {b} {n} 5m"), "#Hey! Route length has to be a number! Got {5m}.\n");
    EXPECT_EQ(run("#route {a} {b} {n} 99999999999"),
              "#Hey! Route length has to be a number! Got {99999999999}.\n");
    // The names the failed definitions took are given back.
    EXPECT_EQ(slot("a"), -1);
    EXPECT_EQ(slot("b"), -1);
    EXPECT_EQ(count_routes(nullsession), 0);

    EXPECT_EQ(run("#route {a} {b} {n} -3"),
              "#Error: distance cannot be negative!\n"
              "#Ok. Way from {a} to {b} is now set to {n} (distance=-3)\n");
    quiet();
    EXPECT_EQ(run("#route {a} {c} {n} -3"), "#Error: distance cannot be negative!\n");
    nullsession->mesvar[MSG_ERROR] = false;
    EXPECT_EQ(run("#route {a} {d} {n} -3"), "");
    EXPECT_EQ(count_routes(nullsession), 3);
}

TEST_F(Routes, UnrouteRemovesMatchesAndFreesUnusedNames) {
    quiet();
    run("#route {a} {b} {1};#route {a} {c} {2};#route {b} {c} {3};#route {c} {d} {4}");
    nullsession->mesvar[MSG_ROUTE] = true;
    EXPECT_EQ(run("#unroute {a}"), "#SYNTAX: #unroute <from> <to>\n");
    EXPECT_EQ(run("#unroute {a} {*}"),
              "#Ok. There is no longer a route from {a~-1~} to {c~-1~}.\n"
              "#Ok. There is no longer a route from {a~-1~} to {b~-1~}.\n");
    EXPECT_EQ(slot("a"), -1);
    EXPECT_EQ(slot("b"), 1);
    EXPECT_EQ(run("#unroute {a} {*}"), "#THAT ROUTE (*) IS NOT DEFINED.\n");
    EXPECT_EQ(run("#unroute {c} {d}"),
              "#Ok. There is no longer a route from {c~-1~} to {d~-1~}.\n");
    EXPECT_EQ(slot("d"), -1);
    EXPECT_EQ(slot("c"), 2); // still the end of b -> c
    // Freed slots are reused lowest first.
    quiet();
    run("#route {x} {y} {z}");
    EXPECT_EQ(slot("x"), 0);
    EXPECT_EQ(slot("y"), 3);
}

TEST_F(Routes, TooManyLocationsLeavesNoHalfMadeDefinition) {
    quiet();
    char line[BUFFER_SIZE];
    for (int i = 0; i < MAX_LOCATIONS / 2; i++) {
        str_format(line, sizeof line, "#route {l%d} {m%d} {x}", i, i);
        run(line);
    }
    EXPECT_EQ(count_routes(nullsession), MAX_LOCATIONS / 2);
    EXPECT_EQ(run("#route {new} {l0} {x}"), "#TOO MANY LOCATIONS!\n");
    EXPECT_EQ(run("#route {l0} {new} {x}"), "#TOO MANY LOCATIONS!\n");
    EXPECT_EQ(run("#route {l0} {m1} {x}"), ""); // both exist: no new slot needed

    run("#unroute {l0} {m0}"); // slot 1 (m0) is free now; l0 still starts l0 -> m1
    EXPECT_EQ(slot("l0"), 0);
    EXPECT_EQ(run("#route {p} {q} {x}"), "#TOO MANY LOCATIONS!\n");
    EXPECT_EQ(slot("p"), -1);
    EXPECT_EQ(nullsession->locations[1], nullptr);
    EXPECT_EQ(count_routes(nullsession), MAX_LOCATIONS / 2);
}

TEST_F(Routes, GotoWalksTheShortestWayAndSetsLoc) {
    quiet();
    run("#route {a} {b} {#showme ab};#route {b} {c} {#showme bc};#route {a} {c} {#showme ac} 25");
    EXPECT_EQ(run("#goto a c"), "#going from a to b\nab\n#going from b to c\nbc\n");
    EXPECT_EQ(var("loc"), "c");
    // Equal lengths: the direct route comes first from a and wins.
    run("#route {a} {c} {#showme ac} 20");
    EXPECT_EQ(run("#goto {a} {c}"), "#going from a to c\nac\n");
    nullsession->mesvar[MSG_GOTO] = false;
    EXPECT_EQ(run("a>b"), "ab\n");
    EXPECT_EQ(var("loc"), "b");
    EXPECT_EQ(run(">c"), "bc\n");
    EXPECT_EQ(run("#goto b b"), "");
    EXPECT_EQ(var("loc"), "b");

    const struct {
        const char *line;
        const char *shown;
    } errors[] = {
        {"#goto a", "#SYNTAX: #goto <from> <to>\n"},
        {"#goto z a", "#Location not found: [z]\n"},
        {"#goto a z", "#Location not found: [z]\n"},
        {"#goto c a", "#No route from c to a!\n"},
    };
    for (const auto &e : errors)
        EXPECT_EQ(run(e.line), e.shown) << e.line;
    EXPECT_EQ(var("loc"), "b");
}

TEST_F(Routes, WaysAreRunAsCommandLines) {
    quiet();
    nullsession->mesvar[MSG_GOTO] = false;
    run("#alias {hop} {#showme hop %0}");
    run("#route {a} {b} {#showme one;hop two}");
    EXPECT_EQ(run("#goto a b"), "one\nhop two\n");
}

TEST_F(Routes, EqualWaysGoThroughTheLowestSlot) {
    quiet();
    // Slots: a 0, x 1, y 2, z 3: x and y are equally near, x has the lower slot.
    run("#route {a} {x} {go} 5;#route {a} {y} {go} 5;#route {y} {z} {go} 5;#route {x} {z} {go} 5");
    EXPECT_EQ(way("a", "z"), "10: a x z");
    run("#unroute {*} {*}");
    // The same graph with the names in the other slots: now y comes first.
    run("#route {a} {y} {go} 5;#route {a} {x} {go} 5;#route {x} {z} {go} 5;#route {y} {z} {go} 5");
    EXPECT_EQ(way("a", "z"), "10: a y z");
}

TEST_F(Routes, DogotoFillsItsVariablesOrPrintsTheSteps) {
    quiet();
    run("#route {a} {b} {n;n} 10;#route {b} {c} {e} 10");
    run("#dogoto {a} {c} {d} {l} {p}");
    EXPECT_EQ(var("d"), "20");
    EXPECT_EQ(var("l"), "a b c");
    EXPECT_EQ(var("p"), "{n;n} {e}");
    run("#dogoto {a} {a} {d} {l} {p}");
    EXPECT_EQ(var("d"), "0");
    EXPECT_EQ(var("l"), "a");
    EXPECT_EQ(var("p"), "");
    EXPECT_EQ(run("#dogoto a c"), "a         >b          {n;n}\n"
                                  "b         >c          {e}\n");
    EXPECT_EQ(run("#dogoto a a"), "");
    EXPECT_EQ(run("#dogoto a"),
              "#SYNTAX: #dogoto <from> <to> [<distvar> [<locvar> [<pathvar>]]] [#else ...]\n");
}

TEST_F(Routes, DogotoElseBranches) {
    quiet();
    run("#route {a} {b} {n}");
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        {"#dogoto {a} {z} {} {} {} #else {#showme lost}", "lost\n"},
        {"#dogoto {b} {a} {} {} {} #el {#showme lost}", "lost\n"},
        {"#dogoto {b} {a}", "No paths from b to a found.\n"},
        {"#dogoto {b} {a} {d}", ""},
        {"#dogoto {b} {a} {} {} {} junk here", "#ERROR: cruft after #dogoto: {junk here}\n"
                                               "No paths from b to a found.\n"},
        // Without the three empty arguments the else part is taken as variable names.
        {"#dogoto {b} {a} #else {#showme lost}", ""},
        {"#dogoto {a} {b} {} {} {} #else {#showme lost}", "a         >b          {n}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.line), c.shown) << c.line;
}

// A negative length can improve a location that is already finished; an improvement
// that would tie the way back into a loop is refused, so every way read back ends at the
// start, and the distance given is the sum of the routes walked.
TEST_F(Routes, NegativeLengthsNeverLoopTheWayBack) {
    quiet();
    nullsession->mesvar[MSG_ERROR] = false;
    // c -> b would make b's predecessor c while c's is b.
    run("#route {a} {b} {go} 1;#route {b} {c} {go} 1;#route {c} {b} {go} -5;#route {c} {d} {go} "
        "100");
    EXPECT_EQ(way("a", "d"), "102: a b c d");
    EXPECT_EQ(way("c", "d"), "100: c d");
    run("#unroute {*} {*}");

    // A self-loop of negative length is never taken.
    run("#route {a} {a} {go} -5;#route {a} {b} {go} 1");
    EXPECT_EQ(way("a", "b"), "1: a b");
    EXPECT_EQ(way("a", "a"), "0: a");
    run("#unroute {*} {*}");

    // An improvement of a finished location that loops nothing is kept, and the total is
    // that of the way walked (a c b e), not the distance e was reached with first.
    run("#route {a} {b} {go} 1;#route {b} {e} {go} 10;#route {a} {c} {go} 3;#route {c} {b} {go} "
        "-10");
    EXPECT_EQ(way("a", "e"), "3: a c b e");
    run("#unroute {*} {*}");

    // A negative cycle reachable from the start still ends.
    run("#route {a} {b} {go} 1;#route {b} {c} {go} -3;#route {c} {a} {go} -3;#route {c} {z} {go} "
        "1");
    EXPECT_EQ(way("a", "z"), "-1: a b c z");
}

TEST_F(Routes, ConditionsAreDecidedAtSearchTime) {
    quiet();
    run("#route {a} {b} {short} 1 {$key == 1};#route {a} {b2} {long} 5;#route {b2} {b} {x} 5");
    run("#variable {key} {1}");
    EXPECT_EQ(way("a", "b"), "1: a b");
    run("#variable {key} {0}");
    EXPECT_EQ(way("a", "b"), "10: a b2 b");
    // A condition that cannot be evaluated counts as false.
    run("#route {a} {b} {short} 1 {1 +}");
    EXPECT_EQ(way("a", "b"), "10: a b2 b");
}

TEST_F(Routes, CopyReversesEachListAndKillFreesAll) {
    nullsession->mesvar[MSG_ROUTE] = false;
    run("#route {a} {b} {1};#route {a} {c} {2} 3 {$x};#route {b} {c} {3}");
    auto other = std::make_unique<session>();
    copyroutes(nullsession, other.get());
    EXPECT_EQ(count_routes(other.get()), 3);
    ASSERT_STREQ(other->locations[0], "a");
    // The original list from a holds a -> c first (newest); the copy holds it last.
    ASSERT_NE(other->routes[0], nullptr);
    EXPECT_STREQ(other->routes[0]->path, "1");
    ASSERT_NE(other->routes[0]->next, nullptr);
    EXPECT_STREQ(other->routes[0]->next->path, "2");
    EXPECT_EQ(other->routes[0]->next->distance, 3);
    EXPECT_STREQ(other->routes[0]->next->cond, "$x");
    kill_routes(other.get());
    EXPECT_EQ(count_routes(other.get()), 0);
    for (int i = 0; i < MAX_LOCATIONS; i++)
        EXPECT_EQ(other->locations[i], nullptr);
    EXPECT_EQ(count_routes(nullsession), 3);
}

} // namespace
