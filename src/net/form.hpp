// Form encoding of request bodies and query values (application/x-www-form-urlencoded).
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlune::net {

// application/x-www-form-urlencoded byte encoding: letters, digits and *-._ stay, a space is "+",
// every other byte is %XX in upper-case hex.
std::string form_urlencode_component(std::string_view text);

// name=value pairs in the given order, joined by "&".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace orlune::net
