#include <windows.h>
// windows.h first: winhttp.h needs its definitions.
#include <winhttp.h>

#include "os/system_proxy.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace {

// Text that WinHTTP allocated for the caller, as UTF-8; the allocation is freed.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = win32::narrow(text);
  ::GlobalFree(text);
  return out;
}

// The current user's Internet Settings; none (direct) when the system has none to give.
ProxySettings user_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  ProxySettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  settings.script_url = take_text(config.lpszAutoConfigUrl);
  settings.proxy = take_text(config.lpszProxy);
  settings.bypass = take_text(config.lpszProxyBypass);
  return settings;
}

// The address a script is asked about: the target's origin, never its path or query.
std::string origin_of(const ProxyTarget& target) {
  return target.scheme + "://" + target.host + ":" + target.port + "/";
}

class Session {
 public:
  Session()
      : handle_(::WinHttpOpen(L"ORLUNE-Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0)) {}
  ~Session() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

std::optional<ProxyAnswer> ask(const Session& session, const std::wstring& url,
                               WINHTTP_AUTOPROXY_OPTIONS options) {
  // A script's server that asks for a login gets the user's own logon.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) return std::nullopt;
  std::string proxy = take_text(info.lpszProxy);
  std::string bypass = take_text(info.lpszProxyBypass);
  ProxyAnswer answer;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    answer.proxy = std::move(proxy);
    answer.bypass = std::move(bypass);
  }
  return answer;
}

// Automatic detection first, then the named script, as the settings order them; one call each
// (Wine refuses both in one).
std::optional<ProxyAnswer> ask_automatic(const ProxySettings& settings, const ProxyTarget& target) {
  Session session;
  if (session.get() == nullptr) return std::nullopt;
  const std::wstring url = win32::widen(origin_of(target));
  std::optional<ProxyAnswer> answer;
  if (settings.auto_detect) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    answer = ask(session, url, options);
  }
  if (!answer && !settings.script_url.empty()) {
    const std::wstring script = win32::widen(settings.script_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
    answer = ask(session, url, options);
  }
  return answer;
}

std::optional<std::string> system_lookup(const ProxyTarget& target) {
  const ProxySettings settings = user_settings();
  return choose_proxy(settings, target, [&](const ProxyTarget& asked) {
    return kept_automatic_answer(settings, asked,
                                 [&](const ProxyTarget& to) { return ask_automatic(settings, to); });
  });
}

}  // namespace

common::Seam<SystemProxyLookup> SYSTEM_PROXY([] { return SystemProxyLookup(system_lookup); });

}  // namespace orlune::os
