#include <windows.h>
// windows.h first: winhttp.h needs its definitions.
#include <winhttp.h>

#include <mutex>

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

// Each step (name, connection, request, answer) of the session's own HTTP transactions may take
// this long in place of WinHTTP's 60 s for an answer. They need not bound a lookup, which the
// system's Auto-Proxy service runs (and WPAD's DHCP step is no HTTP): the requests bound their own
// wait for it.
constexpr int LOOKUP_STEP_MS = 5000;

// The process's one session, opened on first need and never closed: WinHTTP keeps what detection
// found and the script it fetched per session, and lookups may still run while the process ends.
HINTERNET lookup_session() {
  static auto* lock = new std::mutex;
  static HINTERNET session = nullptr;
  std::lock_guard hold(*lock);
  if (session == nullptr) {
    session = ::WinHttpOpen(L"ORLUNE-Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    // Without them WinHTTP's defaults serve.
    if (session != nullptr) {
      ::WinHttpSetTimeouts(session, LOOKUP_STEP_MS, LOOKUP_STEP_MS, LOOKUP_STEP_MS, LOOKUP_STEP_MS);
    }
  }
  return session;
}

// One call: automatic detection when the script's address is empty, else that script. Detection
// and a script in one call are refused by Wine.
AutomaticAnswer ask_automatic(const ProxyTarget& target, const std::string& script_url) {
  HINTERNET session = lookup_session();
  if (session == nullptr) return std::unexpected(LookupFailure::Failed);
  const std::wstring url = win32::widen(script_query_url(target));
  const std::wstring script = win32::widen(script_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (script_url.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  // Without the user's logon the Auto-Proxy service keeps the answer for the whole machine; the
  // logon only for a script's server that asks for one.
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO info{};
  BOOL answered = ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
  DWORD error = answered ? ERROR_SUCCESS : ::GetLastError();
  if (!answered && error == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    answered = ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    error = answered ? ERROR_SUCCESS : ::GetLastError();
  }
  if (!answered) {
    // No WPAD on this network, or a script that cannot be fetched: so for every address.
    const bool no_script =
        error == ERROR_WINHTTP_AUTODETECTION_FAILED || error == ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
    return std::unexpected(no_script ? LookupFailure::Unavailable : LookupFailure::Failed);
  }
  std::string proxy = take_text(info.lpszProxy);
  std::string bypass = take_text(info.lpszProxyBypass);
  ProxyAnswer answer;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    answer.proxy = std::move(proxy);
    answer.bypass = std::move(bypass);
  }
  return answer;
}

}  // namespace

common::Seam<SystemProxyLookup> SYSTEM_PROXY([] { return SystemProxyLookup{user_settings, ask_automatic}; });

}  // namespace orlune::os
