// The JSON entry point for outside data: whatever it accepts holds no NUL byte, is within the
// nesting limit and the memory budget, and survives printing and parsing again (a print without the text's
// white space may need more than the budget of its own shorter text: that is the only refusal allowed).
#include <string>

#include "common/json_nesting.hpp"
#include "common/json_nul.hpp"
#include "common/parse_json.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = orlune::fuzz::as_text(data, size);
  auto value = orlune::common::parse_json(text);
  if (!value) return 0;
  if (orlune::common::has_nul_byte(text)) orlune::fuzz::broken("accepted text holds no NUL byte");
  if (!orlune::common::json_nesting_within(text))
    orlune::fuzz::broken("accepted text is within the nesting limit");
  std::string printed = value->dump();
  auto again = orlune::common::parse_json(printed);
  if (!again && printed.size() < text.size() &&
      again.error().find("times its size in memory") != std::string::npos)
    return 0;
  if (!again || *again != *value) orlune::fuzz::broken("a printed value reads back as itself");
  return 0;
}
