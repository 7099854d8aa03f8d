// The summary of an error body: any body gives a short one-line text of valid UTF-8.
#include "common/utf8.hpp"
#include "fuzz_support.hpp"
#include "net/error_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune;
  std::string_view body = fuzz::as_text(data, size);
  std::string summary = net::summarize_error_body(body);
  if (!common::is_valid_utf8(summary)) fuzz::broken("the summary is valid UTF-8");
  if (summary.find_first_of("\r\n\t") != std::string::npos) fuzz::broken("the summary is one line");
  std::string snippet = net::compact_snippet(body, 200);
  std::size_t characters = 0;
  for (unsigned char c : snippet) characters += (c & 0xC0) != 0x80;
  if (characters > 200) fuzz::broken("the snippet keeps at most its limit");
  return 0;
}
