// What the fuzz targets share: an empty folder per input, and the stop for a broken promise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orlune::fuzz {

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own, emptied: every input starts from nothing on disk.
std::filesystem::path fresh_folder();

// Writes the bytes to a file, creating its folders.
void put_file(const std::filesystem::path& file, std::string_view bytes);

// Ends the process with the promise that an input broke, so the fuzzer keeps the input.
[[noreturn]] void broken(const char* promise);

}  // namespace orlune::fuzz
