// The waits between the automatic attempts to reconnect a lost session.
#include "unit_support.h"

namespace {

// 5 s before the first attempt, twice as long before each next one, never more than 5 min.
TEST(Reconnect, TheWaitDoublesFromFiveSecondsUpToFiveMinutes) {
    const struct {
        int attempt;
        int delay;
    } cases[] = {{1, 5},   {2, 10},  {3, 20},  {4, 40},     {5, 80},
                 {6, 160}, {7, 300}, {8, 300}, {1000, 300}, {2147483647, 300}};
    for (const auto &c : cases)
        EXPECT_EQ(reconnect_delay(c.attempt), c.delay) << "attempt " << c.attempt;
}

} // namespace
