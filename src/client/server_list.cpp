/*
 * Builds the uncompressed NBT bytes of servers.dat by hand and writes them into the install
 * folder. nbt_string gives the length-prefixed text, and nbt_string_tag joins two of those into a
 * named string tag. server_list_bytes nests these as a root compound that holds a "servers" list
 * with one compound entry. write_server_list replaces the file only when its bytes differ.
 */
#include "client/server_list.hpp"

#include <cstdint>

#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::client {

namespace {

// NBT tag type bytes: each named tag is its type byte, its name as an NBT string, then its
// payload.
constexpr char TAG_END = 0x00;
constexpr char TAG_BYTE = 0x01;
constexpr char TAG_STRING = 0x08;
constexpr char TAG_LIST = 0x09;
constexpr char TAG_COMPOUND = 0x0A;

}  // namespace

Result<std::string> nbt_string(std::string_view text) {
  // size() counts UTF-8 bytes, so a 65535-byte text passes and a 65536-byte one fails.
  if (text.size() > 0xFFFF) return fail(NBT_STRING_TOO_LONG);
  std::string bytes;
  bytes.reserve(2 + text.size());
  // Big-endian: a 300-byte text gets the prefix 0x01 then 0x2C.
  bytes.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(text.size() & 0xFF));
  bytes.append(text);
  return bytes;
}

Result<std::string> nbt_string_tag(std::string_view name, std::string_view value) {
  auto name_bytes = nbt_string(name);
  if (!name_bytes) return fail(name_bytes.error());
  auto value_bytes = nbt_string(value);
  if (!value_bytes) return fail(value_bytes.error());
  return std::string(1, TAG_STRING) + *name_bytes + *value_bytes;
}

Result<std::string> server_list_bytes(std::string_view server_address) {
  auto ip = nbt_string_tag("ip", server_address);
  if (!ip) return fail(ip.error());
  std::string bytes;
  bytes.push_back(TAG_COMPOUND);
  // The root compound's name is empty, which is two zero bytes; these fixed names are short, so
  // dereferencing without a check cannot meet a failure.
  bytes += *nbt_string("");
  bytes.push_back(TAG_LIST);
  bytes += *nbt_string("servers");
  // A list's payload is its element type, then its element count.
  bytes.push_back(TAG_COMPOUND);
  bytes.append({0x00, 0x00, 0x00, 0x01});  // one element, signed 32-bit big-endian
  bytes.push_back(TAG_BYTE);
  bytes += *nbt_string("hidden");
  bytes.push_back(0x00);  // shown
  bytes += *ip;
  bytes += *nbt_string_tag("name", SERVER_LIST_ENTRY_NAME);
  bytes.push_back(TAG_END);  // the entry
  bytes.push_back(TAG_END);  // the root
  return bytes;
}

Result<void> write_server_list(const std::filesystem::path& install_dir, std::string_view server_address) {
  auto bytes = server_list_bytes(server_address);
  if (!bytes) return fail(bytes.error());
  const auto file = install_dir / SERVER_LIST_FILE;
  // Any failed read only means that the file is written.
  if (auto old = os::read_whole_file(file); old && *old == *bytes) return {};
  if (auto error = os::replace_whole_file(file, *bytes)) return fail(os::error_text(error));
  return {};
}

}  // namespace orlune::client
