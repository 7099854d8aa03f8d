// The JSON entry point for outside data: whatever it accepts is within the nesting limit and
// survives printing and parsing again.
#include "common/json_nesting.hpp"
#include "common/parse_json.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = orlune::fuzz::as_text(data, size);
  auto value = orlune::common::parse_json(text);
  if (!value) return 0;
  if (!orlune::common::json_nesting_within(text))
    orlune::fuzz::broken("accepted text is within the nesting limit");
  auto again = orlune::common::parse_json(value->dump());
  if (!again || *again != *value) orlune::fuzz::broken("a printed value reads back as itself");
  return 0;
}
