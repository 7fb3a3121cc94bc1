// The main-thread check that every request's path asks, on the main thread
// and on others (goal: no system call after a thread's first ask).
#include <benchmark/benchmark.h>

#include "core/run_loop.h"

namespace {

void isMainThread(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pv::RunLoop::isMainThread());
}
BENCHMARK(isMainThread)->Threads(1)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
