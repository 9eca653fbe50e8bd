#pragma once
// Shared pieces of the benchmarks: heap counters and the problem size.

#include <cstddef>

namespace bench {

// Heap allocations made through operator new by the calling thread since it
// started.
std::size_t allocation_count();
// Bytes the calling thread holds through operator new right now (usable
// sizes, as the allocator hands them out), so a benchmark can weigh what a
// structure it built keeps.
std::size_t live_heap_bytes();

// True for a quick run: the environment variable TOLVANE_BENCH_SMALL is set
// to anything but "0", or, when it is unset, the program was built with a
// sanitizer (the test build runs every benchmark briefly and must stay fast).
bool small_run();
// `full` for a measuring run, `small` for a quick one.
long size(long full, long small);

}  // namespace bench
