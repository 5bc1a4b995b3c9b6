// The per-line scripting work on typical game lines: an action scan over 100 actions,
// 50 substitutes and 50 highlights.
#include "zorvek.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void discard(const char *) {}

// Lines a game typically sends: most match nothing, a few match one trigger.
const char *const LINES_SEEN[] = {
    "You are standing in a small town square. Exits are north, east and south.",
    "A large orc arrives from the north.",
    "Gandalf tells you 'meet me at the inn'",
    "The orc hits you very hard. You hit the orc.",
    "<100hp 80m 120mv> ",
    "You are hungry.",
    "The fountain gurgles quietly, spraying water into the air.",
    "Bob says 'hello everyone'",
};
constexpr int NLINES = sizeof LINES_SEEN / sizeof LINES_SEEN[0];

// A session of its own, linked into the session list, with every message class off.
session *bench_session() {
    static session *s = nullptr;
    if (s) return s;
    userpipe_initdriver();
    user_init();
    user_textout = discard;
    init_parse();
    if (!nullsession) init_nullsession();
    // A session of its own with every message class off, as a player's busy profile runs.
    s = make_session_record("bench");
    for (bool &m : s->mesvar)
        m = false;
    s->next = nullsession->next;
    nullsession->next = s;
    set_hash(s->myvars, "target", "dragon");

    for (int i = 0; i < 100; i++) {
        std::string n = std::to_string(i);
        const std::string patterns[] = {
            "%1 tells you %2 " + n, "^You are hungry" + n, "%1 arrives from the %2." + n,
            "The %1 hits you" + n,  "<%1hp %2m %3mv>" + n, "$target says %1" + n,
        };
        insertnode_list(s->actions, patterns[i % 6].c_str(), "#nope", "5", PRIORITY);
    }
    // one action that matches and fires, as on a real line
    insertnode_list(s->actions, "%1 tells you %2", "#nope %1", "5", PRIORITY);

    char fastener[BUFFER_SIZE];
    for (int i = 0; i < 50; i++) {
        std::string n = std::to_string(i);
        const std::string subs[] = {"orc" + n, "^You are hungry" + n, "%1 tells you %2" + n,
                                    "fountain" + n, "gurgles" + n};
        insertnode_list(s->subs, subs[i % 5].c_str(), "<%1>", nullptr, ALPHA);
        const std::string highs[] = {"orc" + n, "dragon" + n, "north*" + n, "*hits" + n,
                                     "^You" + n};
        const char *h = highs[i % 5].c_str();
        insertnode_list(s->highs, h, i % 2 ? "red" : "1/2/3", get_fastener(h, fastener), LENGTH);
    }
    insertnode_list(s->subs, "orc", "ORC", nullptr, ALPHA);
    insertnode_list(s->highs, "orc", "light red", get_fastener("orc", fastener), LENGTH);
    insertnode_list(s->highs, "Gandalf", "yellow", get_fastener("Gandalf", fastener), LENGTH);
    return s;
}

void BM_CheckAllActions100(benchmark::State &state) {
    session *s = bench_session();
    int i = 0;
    for (auto _ : state) {
        check_all_actions(LINES_SEEN[i++ % NLINES], s);
        recursion = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckAllActions100);

void BM_DoAllSub50(benchmark::State &state) {
    session *s = bench_session();
    char line[BUFFER_SIZE];
    int i = 0;
    for (auto _ : state) {
        str_copy(line, LINES_SEEN[i++ % NLINES], BUFFER_SIZE);
        do_all_sub(line, s);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoAllSub50);

void BM_DoAllHigh50(benchmark::State &state) {
    session *s = bench_session();
    char line[BUFFER_SIZE];
    int i = 0;
    for (auto _ : state) {
        str_copy(line, LINES_SEEN[i++ % NLINES], BUFFER_SIZE);
        do_all_high(line, s);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoAllHigh50);

} // namespace
