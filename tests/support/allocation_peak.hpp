// Counts what operator new hands out in a test program, so that a test can bound the peak of a
// reader's memory as a whole, the copies it makes and frees on the way included. The counting
// operator new lives in allocation_peak.ipp, which a program that wants it includes in one source
// of its own: the other test programs keep the ordinary one.
#pragma once
#include <cstddef>

namespace orlune::test {

// The highest number of bytes held through operator new at once since construction, above what
// was held then. One at a time.
class AllocationPeak {
 public:
  AllocationPeak();
  std::size_t bytes() const;

 private:
  std::size_t start_;
};

}  // namespace orlune::test
