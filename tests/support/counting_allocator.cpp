/*
 * Replaces the global new, new[] and every delete form so each allocation bumps one atomic
 * counter, read through allocations(); memory comes from malloc and returns through free.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> counted_allocations{0};

void* counted(std::size_t size)
{
    counted_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero size still asks malloc for one byte, so new returns a usable pointer; a failed malloc
    // throws bad_alloc as new must.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

long sorvex_test::allocations()
{
    return counted_allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return counted(size);
}
void* operator new[](std::size_t size)
{
    return counted(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
