// Test support shared by the suites: a temporary home for each test, a runner that starts
// the real client with pipes (or a pseudo-terminal for its output), and a loopback TCP
// server that records every byte it receives and sends scripted bytes. They live in the
// harness library, which the benchmarks share; this header gathers them for the tests.
#pragma once

#include "harness/process.h"
#include "harness/server.h"
#include "harness/tree.h"
