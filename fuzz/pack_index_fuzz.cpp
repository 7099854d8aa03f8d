// The pack index: an index that reads names no two files with one target.
#include <set>

#include "client/pack_index.hpp"
#include "common/json_nul.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  auto index = client::parse_pack_index(fuzz::as_text(data, size));
  if (!index) return 0;
  if (common::has_nul_byte(fuzz::as_text(data, size))) fuzz::broken("an index with a NUL byte is refused");
  std::set<std::string> targets;
  for (const auto& file : index->files) {
    auto target = client::resolve_pack_path(file.path);
    if (target && !targets.insert(*target).second) fuzz::broken("no two files of an index share a target");
  }
  return 0;
}
