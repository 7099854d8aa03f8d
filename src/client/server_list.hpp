// The game's server list (servers.dat) with the community server, written as NBT.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orlune::client {

// The game's server list in the install folder.
inline constexpr std::string_view SERVER_LIST_FILE = "servers.dat";

// The name under which the server is listed.
inline constexpr std::string_view SERVER_LIST_ENTRY_NAME = "ORLUNE";

// Refusal for a text whose UTF-8 form does not fit the 16-bit length of an NBT string.
inline constexpr const char* NBT_STRING_TOO_LONG =
    "서버 목록에 쓰기에 너무 긴 텍스트입니다 (65535바이트 초과).";

// Byte length as unsigned 16-bit big-endian, then the UTF-8 bytes; texts of 65536 bytes or more
// are refused rather than cut.
Result<std::string> nbt_string(std::string_view text);

// 0x08, then the name and the value as NBT strings.
Result<std::string> nbt_string_tag(std::string_view name, std::string_view value);

// The whole uncompressed servers.dat with one shown entry "ORLUNE" at the address.
Result<std::string> server_list_bytes(std::string_view server_address);

// Makes servers.dat hold exactly that entry; writes only when its bytes differ. A failed write
// gives the system's message.
Result<void> write_server_list(const std::filesystem::path& install_dir, std::string_view server_address);

}  // namespace orlune::client
