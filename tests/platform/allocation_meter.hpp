// The most heap that a stretch of this test program held at once, counted by its own operator new
// (the bytes asked for, whatever the allocator or a sanitizer adds to them).
#pragma once
#include <cstddef>

namespace orlune::test {

// Starts a stretch: the bytes held now count as none.
void start_allocation_meter();

// The most bytes held above the start since it.
std::size_t allocation_peak();

}  // namespace orlune::test
