// The system's per-user data protection (CryptProtectData on Windows). The POSIX stand-in seals
// with AES-256-GCM under a random per-user key kept outside the user-data folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::os {

// protect = true: a blob only this user can open; false: the bytes of such a blob. nullopt when the
// operation fails (another user's or machine's blob, altered bytes, no usable key).
std::optional<std::string> dpapi(std::string_view bytes, bool protect);

#ifndef _WIN32
// The stand-in's key: <local app data>/orlune-launcher-keys/data-protection.key. Windows keeps
// the user's keys itself.
std::optional<std::filesystem::path> data_protection_key_file();
#endif

}  // namespace orlune::os
