// The asset index reader of the install and the platform check: any text gives its objects or a
// refusal, each object once, with a hash that can name a folder and a file.
#include <algorithm>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "platform/game_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  auto objects = platform::parse_asset_objects(std::string(fuzz::as_text(data, size)));
  if (!objects) return 0;
  std::set<std::string> seen;
  for (const platform::AssetObject& object : *objects) {
    std::string hash(object.hash.begin(), object.hash.end());
    if (!std::all_of(hash.begin(), hash.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      fuzz::broken("a hash is lower-case hexadecimal");
    if (!seen.insert(hash).second) fuzz::broken("each hash is listed once");
  }
  return 0;
}
