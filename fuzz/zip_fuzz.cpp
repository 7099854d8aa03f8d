// ZIP extraction into a temporary folder: nothing lands outside the destination.
#include "archive/zip_reader.hpp"
#include "archive_check.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  Result<void> (*extract)(const std::filesystem::path&, const std::filesystem::path&) = archive::extract_zip;
  fuzz::extract_contained(fuzz::as_text(data, size), "archive.zip", extract);
  return 0;
}
