/*
 * Accepts only an https address with a host and visible ASCII, then hands it to the opener held in
 * BROWSER_OPENER. That opener is the system's unless a test replaced it.
 */
#include "os/browser.hpp"

#include "os/system_forms.hpp"

namespace orlune::os {

common::Seam<BrowserOpener> BROWSER_OPENER([] { return BrowserOpener(system::open_in_browser); });

bool is_browser_url(std::string_view url) {
  constexpr std::string_view SCHEME = "https://";
  if (url.size() <= SCHEME.size()) return false;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != SCHEME[i]) return false;
  }
  char first_host = url[SCHEME.size()];
  if (first_host == '/' || first_host == '?' || first_host == '#') return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return true;
}

Result<void> open_in_browser(std::string_view url) {
  if (!is_browser_url(url)) return fail("https 주소만 브라우저로 열 수 있습니다");
  return BROWSER_OPENER.get()(url);
}

void set_browser_opener_for_test(BrowserOpener opener) {
  BROWSER_OPENER.replace(std::move(opener));
}

}  // namespace orlune::os
