// The client-pack step of a launch: manifest, quick check, archive, files, overrides and marker.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "client/manifest.hpp"
#include "client/marker.hpp"
#include "common/result.hpp"

namespace orlune::client {

// Hash checks of the quick check that run at a time.
inline constexpr std::size_t PACK_VERIFY_CONCURRENCY = 8;

inline constexpr std::string_view PACK_CURRENT_TEXT = "게임 최신 상태";
inline constexpr std::string_view PACK_CHECKING_TEXT = "게임 파일 확인 중";
inline constexpr std::string_view PACK_READY_TEXT = "게임 준비 완료";
inline constexpr std::string_view PACK_ARCHIVE_MISMATCH_TEXT =
    "클라이언트 팩 검증에 실패했습니다. 다시 실행해 주세요.";
inline constexpr std::string_view PACK_VERSION_MISMATCH_TEXT = "게임 버전 정보가 일치하지 않습니다.";
inline constexpr std::string_view SYNC_CANCELLED_TEXT = "작업이 취소되었습니다.";

// downloads/client-<version>-<first 12 of sha1>.mrpack under the user-data folder; every character
// of the version outside [A-Za-z0-9._+-] becomes "_", so the archive always lies in that folder.
std::filesystem::path pack_archive_path(const ClientManifest& manifest);

// The archive download's progress step: received / declared * 10, rounded, within 0 to 10; 0
// without a declared length.
std::uint8_t archive_step(std::uint64_t received, std::uint64_t declared);

// True when the marker names the manifest's release and every recorded file but the user-kept ones
// still has its digest (hashed PACK_VERIFY_CONCURRENCY at a time, all of them).
bool installed_pack_is_current(const std::filesystem::path& install_dir, const std::optional<Marker>& marker,
                               const ClientManifest& manifest, std::stop_token stop = {});

// Brings the install folder to the current client pack of the server about to be joined, with the
// server's game options; quick when the installed pack is current.
Result<void> sync_client_pack(const std::filesystem::path& install_dir, std::string_view server_address,
                              std::stop_token stop = {});

// The same for the install folder in use.
Result<void> sync_client_pack(std::string_view server_address, std::stop_token stop = {});

}  // namespace orlune::client
