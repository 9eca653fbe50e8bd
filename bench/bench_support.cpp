#include "bench/bench_support.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Counted per thread: shared counters would make every allocation of every
// thread fight over one cache line, and the network benchmark runs a hundred
// client threads beside the one being measured.
thread_local std::size_t allocations = 0;
thread_local std::ptrdiff_t live_bytes = 0;

}  // namespace

// Every heap allocation of the program is counted. The replaced operator new
// pairs with these deletes; GCC cannot see that across the replacement and
// warns about free() on new'd memory.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    ++allocations;
    live_bytes += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    live_bytes -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace bench {

std::size_t allocation_count() { return allocations; }
std::size_t live_heap_bytes() { return live_bytes > 0 ? static_cast<std::size_t>(live_bytes) : 0; }

bool small_run() {
    if (const char* v = std::getenv("TOLVANE_BENCH_SMALL")) return *v && std::strcmp(v, "0") != 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

long size(long full, long small) { return small_run() ? small : full; }

}  // namespace bench
