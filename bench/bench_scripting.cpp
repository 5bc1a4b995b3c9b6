// The per-line scripting work on typical game lines (an action scan over 100 actions, 50
// substitutes and 50 highlights), and the command language on typical script shapes.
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

// ---- script shapes: each figure is per loop iteration, list item or top-level call ----

// A script session of its own with every message class off, so the commands print nothing.
session *script_session() {
    static session *s = nullptr;
    if (s) return s;
    bench_session();
    s = make_session_record("script");
    for (bool &m : s->mesvar)
        m = false;
    s->next = nullsession->next;
    nullsession->next = s;
    return s;
}

void run_script(const char *line) {
    parse_top_level(line, true, script_session());
}

// A benchmark that measures a script which silently failed would measure nothing.
bool holds(benchmark::State &state, const char *name, const char *want) {
    const char *got = get_hash(script_session()->myvars, name);
    if (got && !strcmp(got, want)) return true;
    state.SkipWithError((std::string("$") + name + " is " + (got ? got : "unset")).c_str());
    return false;
}

// One #math and one #if per iteration.
void BM_ScriptCountingLoop(benchmark::State &state) {
    run_script("#variable n 0");
    run_script("#loop {1,1000} {#math n $n+1;#if {$n > 999} {#variable done $n}}");
    if (!holds(state, "done", "1000")) return;
    for (auto _ : state)
        run_script("#loop {1,1000} {#math n $n+1;#if {$n < 0} {#nope $n}}");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScriptCountingLoop);

// #foreach over a 1,000-item list (the numbers 0 to 999, which fit one text), one #if per item.
void BM_ScriptForeach1000(benchmark::State &state) {
    std::string list = "#variable list {";
    for (int i = 0; i < 1000; i++) {
        if (i) list += ' ';
        list += std::to_string(i);
    }
    list += "}";
    run_script(list.c_str());
    run_script("#foreach {$list} {#if {[%0=999]} {#variable last %0}}");
    if (!holds(state, "last", "999")) return;
    for (auto _ : state)
        run_script("#foreach {$list} {#if {[%0=500]} {#nope found %0}}");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScriptForeach1000);

// An alias that calls an alias, ten deep, each handing its arguments on.
void BM_ScriptAliasTenDeep(benchmark::State &state) {
    for (int i = 1; i < 10; i++) {
        std::string def =
            "#alias deep" + std::to_string(i) + " {deep" + std::to_string(i + 1) + " %0}";
        run_script(def.c_str());
    }
    run_script("#alias deep10 {#variable deepest {%1 %2}}");
    run_script("deep1 orc sword");
    if (!holds(state, "deepest", "orc sword")) return;
    run_script("#alias deep10 {#nope %1 %2}");
    for (auto _ : state)
        run_script("deep1 orc sword");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptAliasTenDeep);

// An #if chain of text comparisons that ends in the #else.
void BM_ScriptIfChainText(benchmark::State &state) {
    run_script("#variable target dragon");
    run_script(
        "#if {[$target=orc]} {#variable branch 1} #elif {[$target=troll]} {#variable "
        "branch 2} #elif {[$target=~dra*n]} {#variable branch 3} #else {#variable branch 4}");
    if (!holds(state, "branch", "3")) return;
    for (auto _ : state)
        run_script("#if {[$target=orc]} {#nope 1} #elif {[$target=troll]} {#nope 2} "
                   "#elif {[$target=~dra*n]} {#nope 3} #else {#nope 4}");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptIfChainText);

} // namespace
