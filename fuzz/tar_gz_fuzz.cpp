// tar.gz extraction into a temporary folder: nothing lands outside the destination.
#include "archive/tar_reader.hpp"
#include "archive_check.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  fuzz::extract_contained(fuzz::as_text(data, size), "archive.tar.gz", archive::extract_tar_gz);
  return 0;
}
