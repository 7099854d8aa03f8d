// The server status answer: any body gives one of the three outcomes of a query.
#include "common/json_nul.hpp"
#include "fuzz_support.hpp"
#include "status/server_status.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlune::status;
  ServerStatus status = read_server_status(orlune::fuzz::as_text(data, size));
  if (status.kind == ServerStatusKind::Checking) orlune::fuzz::broken("a read answer is never Checking");
  if (status.kind != ServerStatusKind::Online && (status.players != 0 || status.max_players != 0))
    orlune::fuzz::broken("only an online answer has counts");
  if (status.kind != ServerStatusKind::Unavailable &&
      orlune::common::has_nul_byte(orlune::fuzz::as_text(data, size)))
    orlune::fuzz::broken("a body with a NUL byte is unavailable");
  return 0;
}
