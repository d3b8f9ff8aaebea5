#pragma once

// Counts every allocation made through the global operator new, for checks
// that a path allocates nothing. Only a program that has counting_allocator.cpp
// among its own sources counts: the replacement operators must be part of the
// program itself, never picked from a library, where another program would
// get them unasked.
namespace sorvex_test {

// Allocations made so far in this program.
long allocations();

} // namespace sorvex_test
