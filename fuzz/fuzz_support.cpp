/*
 * Gives the fuzz targets three helpers: a scratch folder of their own for each input, a file
 * writer that stops the run when the input cannot reach disk, and the abort that makes the fuzzer
 * keep an input that broke a promise.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace orlune::fuzz {

namespace fs = std::filesystem;

fs::path fresh_folder() {
  static const fs::path FOLDER = [] {
    std::random_device random;
    // The name is drawn once per process from two random numbers, so each later call reuses the
    // same path.
    return fs::temp_directory_path() / ("orlune-fuzz-" + std::to_string(random()) + std::to_string(random()));
  }();
  std::error_code ignored;
  // The error is ignored so that the first call, made before the folder exists, does not fail.
  fs::remove_all(FOLDER, ignored);
  fs::create_directories(FOLDER);
  return FOLDER;
}

void put_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) broken("the fuzz input could be written to disk");
}

void broken(const char* promise) {
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

}  // namespace orlune::fuzz
