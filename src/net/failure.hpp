// The failures of requests: their texts and the kind of each curl result. Internal to src/net/.
#pragma once
#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/request.hpp"

namespace orlune::net {

// The failure of a request to the address: its first message names the kind and the redacted
// address; the causes follow, any mention of the full address in them redacted too.
HttpError make_error(FailureKind kind, std::string_view url, std::vector<std::string> causes = {});

// Where a hop that ended with the code failed, given whether its answer's head had arrived.
FailureKind classify(CURLcode code, bool head_complete);

}  // namespace orlune::net
