// How long a notice stays, and how an error text is put to the player.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace orlune::app {

inline constexpr std::chrono::milliseconds NOTICE_MS_PER_CHAR{110};
inline constexpr std::chrono::milliseconds NOTICE_MIN_MS{2200};
inline constexpr std::chrono::milliseconds NOTICE_MAX_MS{8000};

inline constexpr std::string_view NETWORK_ERROR_TEXT =
    "서버에 연결하지 못했습니다. 네트워크 상태를 확인해 주세요.";

// 110 ms per Unicode scalar value, at least 2200 ms, at most 8000 ms.
std::chrono::milliseconds notice_duration(std::string_view text);

// The text trimmed; the network sentence when it ends in "fetch failed"; the fallback when blank.
std::string friendly_fetch_error(std::string_view text, std::string_view fallback);

}  // namespace orlune::app
