// Command lookup and command-line parsing on typical lines.
#include "zorvek.h"

#include <benchmark/benchmark.h>

namespace {

void discard(const char *) {}

// Both benchmarks call this, and a filter may run either one alone, so the static flag lets
// whichever comes first do the set-up once per process.
void setup_client() {
    static bool done = false;
    if (done) return;
    done = true;
    userpipe_initdriver();
    user_init();
    // Set before the parser and the null session are initialised, so text sent through this hook
    // from here on is dropped.
    user_textout = discard;
    init_parse();
    init_nullsession();
}

void BM_CommandLookup(benchmark::State &state) {
    setup_client();
    const char *names[] = {"showme", "al", "highlight", "unsubstitute", "loginputformat", "nosuch"};
    for (auto _ : state) {
        for (const char *n : names) {
            benchmark::DoNotOptimize(find_command(n));
        }
    }
    // Six is the length of `names`; change both together or the rate is wrong.
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_CommandLookup);

void BM_ParseInput(benchmark::State &state) {
    setup_client();
    const char *lines[] = {
        "#nope {kill orc};#remark cast 'magic missile' orc",
        "#showme {You see a small town square.}",
        "#3 {#nope n;#nope e}",
        "#remark a;#remark b;#remark c;#remark d",
    };
    for (auto _ : state) {
        for (const char *l : lines) {
            benchmark::DoNotOptimize(parse_input(l, false, nullsession));
            // Zeroed after each call so that no count left by one line carries into the next.
            recursion = 0;
        }
    }
    // An item is one entry of `lines`, not one command: the four `#remark`s count once.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseInput);

} // namespace
