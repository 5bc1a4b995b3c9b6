// Recorded paths and routes in the real program, with a loopback server that shows exactly
// what was sent: moves are recorded as they go out, #return walks them back, #savepath and
// $PATH give them back, and #goto walks the shortest way over the connection.
#include "varnel_test.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using vt::loopback_server;
using vt::temp_tree;
using vt::varnel_process;

namespace {

// A client connected to a loopback server as session "a", with `setup` run before.
class Navigation : public ::testing::Test {
  protected:
    void start(const std::string &setup) {
        p = std::make_unique<varnel_process>(tree);
        p->send(setup + "#session a 127.0.0.1 " + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(server.accept_client());
    }
    // Sends lines, then waits until the client has shown `marker` (a #showme at the end).
    void type(const std::string &lines) {
        static int n = 0;
        std::string marker = "marker " + std::to_string(++n);
        size_t from = p->out().size();
        p->send(lines + "#showme " + marker + "\n");
        ASSERT_TRUE(p->wait_for(marker + "\n")) << p->out();
        shown = p->out().substr(from, p->out().find(marker + "\n", from) - from);
    }
    void TearDown() override {
        if (!p) return;
        p->send("#end\n");
        EXPECT_EQ(p->wait_exit(), 0);
    }
    temp_tree tree;
    loopback_server server;
    std::unique_ptr<varnel_process> p;
    std::string shown;
};

TEST_F(Navigation, RecordedMovesAreWalkedBackAndNeverRecordedAgain) {
    start("#pathdir {n} {s}\n#pathdir {s} {n}\n#pathdir {e} {w}\n");
    type("n\nn\ne\nnorth\n#path\n");
    EXPECT_EQ(shown, "#Path:  n;n;e\n");
    ASSERT_TRUE(server.wait_for("n\r\nn\r\ne\r\nnorth\r\n"));
    server.clear_received();

    type("#return\n#path\n#return all\n#path\n#return\n");
    EXPECT_EQ(shown, "#Path:  n;n\n#Path: \n#No place to return from!\n");
    ASSERT_TRUE(server.wait_for("w\r\ns\r\ns\r\n"));
    server.drain(100);
    EXPECT_EQ(server.received(), "w\r\ns\r\ns\r\n");
}

TEST_F(Navigation, SpeedwalkSavepathAndThePathVariable) {
    start("#pathdir {n} {s}\n#pathdir {e} {w}\n#pathdir {go in} {out}\n");
    type("#speedwalk\n#mark\n2ne\n#map {go in}\n#showme {$PATH}\n#savepath walk\n");
    EXPECT_EQ(shown, "#SPEEDWALK IS NOW ON.\n#Beginning of path marked.\nn n e {go in}\n"
                     "#Ok. {walk} aliases {n;n;e;go in}.\n");
    ASSERT_TRUE(server.wait_for("n\r\nn\r\ne\r\n"));
    server.clear_received();
    // Only a command word is looked up when it is sent: "go in" goes out as go with an
    // argument and is not recorded.
    type("#mark\nwalk\n#path\n");
    EXPECT_EQ(shown, "#Beginning of path marked.\n#Path:  n;n;e\n");
    ASSERT_TRUE(server.wait_for("n\r\nn\r\ne\r\ngo in\r\n"));
}

TEST_F(Navigation, GotoWalksTheShortestWayAndRecordsIt) {
    start("#pathdir {n} {s}\n#messages routes off\n#messages variables off\n#route {a} {b} {n;n}\n"
          "#route {b} {c} {e} 5\n#route {a} {c} {e;e;e} 20\n");
    type("#goto a c\n#showme $loc\n#path\n");
    EXPECT_EQ(shown, "#going from a to b\n#going from b to c\nc\n#Path:  n;n\n");
    ASSERT_TRUE(server.wait_for("n\r\nn\r\ne\r\n"));
    server.clear_received();

    // The session has its own copy of the graph.
    type("#route {c} {a} {w}\n>a\n#showme $loc\n#main {#route {c} {*}}\n");
    EXPECT_EQ(shown, "#going from c to a\na\n#THAT ROUTE (*) IS NOT DEFINED.\n");
    ASSERT_TRUE(server.wait_for("w\r\n"));

    type("c>a\n#goto a zz\n#unroute {c} {a}\nb>a\n");
    EXPECT_EQ(shown, "#going from c to a\n#Location not found: [zz]\n#No route from b to a!\n");
}

TEST_F(Navigation, DogotoElifGoesOnAsIf) {
    start("#messages routes off\n#route {a} {b} {n}\n");
    type("#dogoto {b} {a} {} {} {} #elif {1} {#showme elif taken}\n");
    EXPECT_EQ(shown, "elif taken\n");
}

} // namespace
