// The developer account list, as fetched or read from its local copy: what it accepts is a short
// list of normalised profile ids.
#include <algorithm>

#include "common/parse_json.hpp"
#include "developer/developer_accounts.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  auto document = common::parse_json(fuzz::as_text(data, size));
  if (!document) return 0;
  auto ids = developer::parse_developer_accounts(*document);
  if (!ids) return 0;
  if (ids->size() > developer::DEVELOPER_LIST_MAX) fuzz::broken("at most DEVELOPER_LIST_MAX ids");
  if (!std::is_sorted(ids->begin(), ids->end()) || std::adjacent_find(ids->begin(), ids->end()) != ids->end())
    fuzz::broken("the ids are sorted without repeats");
  for (const auto& id : *ids) {
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
      fuzz::broken("every id is normalised");
  }
  return 0;
}
