/*
 * Tests the server list writer. nbt_string writes a text as a two-byte big-endian length followed
 * by its UTF-8 bytes. server_list_bytes builds a whole file holding one entry, and
 * write_server_list stores it as servers.dat in the install folder. The bytes are checked against
 * hand-written files and read back by a small separate reader. Writing is skipped when the file
 * already holds the same bytes, and any other content is replaced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "client/server_list.hpp"
#include "os/os.hpp"
#include "support/frozen_folder.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::client {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Hand-written file for the 20-byte address "orlune.example:25565": 52 + 20 = 72 bytes.
// clang-format off
const std::string GOLDEN_20 =
    "\x0A" "\x00\x00"                      // root compound, empty name
    "\x09" "\x00\x07" "servers"            // list "servers"
    "\x0A" "\x00\x00\x00\x01"              // of compounds, one element
    "\x01" "\x00\x06" "hidden" "\x00"     // byte hidden = 0
    "\x08" "\x00\x02" "ip" "\x00\x14" "orlune.example:25565"
    "\x08" "\x00\x04" "name" "\x00\x06" "ORLUNE"
    "\x00"                                // end of the entry
    "\x00"s;                              // end of the root

// "오르룬.kr": three Hangul syllables of three bytes each and ".kr" give a length of 12, not 6.
const std::string GOLDEN_HANGUL =
    "\x0A" "\x00\x00"
    "\x09" "\x00\x07" "servers"
    "\x0A" "\x00\x00\x00\x01"
    "\x01" "\x00\x06" "hidden" "\x00"
    "\x08" "\x00\x02" "ip" "\x00\x0C" "\xEC\x98\xA4" "\xEB\xA5\xB4" "\xEB\xA3\xAC" ".kr"
    "\x08" "\x00\x04" "name" "\x00\x06" "ORLUNE"
    "\x00"
    "\x00"s;
// clang-format on

fs::path install_dir() {
  // Every call gives the same folder under the sandbox, created if missing, so the tests below
  // share one place for servers.dat.
  fs::path dir = test::sandbox_root() / "install";
  fs::create_directories(dir);
  return dir;
}

// Lengths count bytes, not characters: the three-byte syllable gets length 3, and 0x1234 a's give
// 12 34. 65535, the largest length that fits, gives FF FF.
TEST(NbtString, LengthIsBigEndianByteCount) {
  EXPECT_EQ(nbt_string(""), "\x00\x00"s);
  EXPECT_EQ(nbt_string("ip"), "\x00\x02ip"s);
  EXPECT_EQ(nbt_string("\xEC\x98\xA4"), "\x00\x03\xEC\x98\xA4"s);
  EXPECT_EQ(nbt_string(std::string(0x1234, 'a'))->substr(0, 2), "\x12\x34"s);
  EXPECT_EQ(nbt_string(std::string(65535, 'a'))->substr(0, 2), "\xFF\xFF"s);
  EXPECT_EQ(nbt_string_tag("name", "ORLUNE"), "\x08\x00\x04name\x00\x06ORLUNE"s);
}

// 65536 bytes would need a third length byte, so the text is refused rather than truncated, and
// write_server_list fails before creating any file.
TEST(NbtString, TextThatDoesNotFitSixteenBitsIsRefusedNotCut) {
  EXPECT_EQ(nbt_string(std::string(65536, 'a')).error(), NBT_STRING_TOO_LONG);
  EXPECT_FALSE(nbt_string_tag("ip", std::string(70000, 'a')).has_value());
  EXPECT_FALSE(write_server_list(install_dir(), std::string(65536, 'a')).has_value());
  EXPECT_FALSE(fs::exists(install_dir() / "servers.dat"));
}

TEST(WriteServerList, GoldenBytesForAsciiAndHangulAddresses) {
  ASSERT_EQ(GOLDEN_20.size(), 72u);
  // The Hangul file is 52 + 12 bytes; the fixed part is the same in both files.
  ASSERT_EQ(GOLDEN_HANGUL.size(), 64u);
  EXPECT_EQ(server_list_bytes("orlune.example:25565"), GOLDEN_20);
  EXPECT_EQ(server_list_bytes("오르룬.kr"), GOLDEN_HANGUL);

  const fs::path dir = install_dir();
  ASSERT_TRUE(write_server_list(dir, "orlune.example:25565").has_value());
  EXPECT_EQ(test::read_file(dir / "servers.dat"), GOLDEN_20);
  ASSERT_TRUE(write_server_list(dir, "오르룬.kr").has_value());
  EXPECT_EQ(test::read_file(dir / "servers.dat"), GOLDEN_HANGUL);
}

TEST(WriteServerList, SameBytesAreNotWrittenAgain) {
  const fs::path dir = install_dir();
  ASSERT_TRUE(write_server_list(dir, "orlune.example:25565").has_value());
  const std::uint64_t first = test::inode_of(dir / "servers.dat");
  test::FrozenFolder frozen(dir);  // any write would now fail
  // Success despite the frozen folder shows that the equal content was detected and nothing was
  // written, and the unchanged inode confirms it.
  ASSERT_TRUE(write_server_list(dir, "orlune.example:25565").has_value());
  EXPECT_EQ(test::inode_of(dir / "servers.dat"), first);
}

TEST(WriteServerList, AnyOtherContentIsReplaced) {
  // Each old content differs from the wanted bytes in one way, including the empty file, and each
  // must end as exactly the golden bytes. The hidden case steps 9 past the byte tag's start (one
  // tag byte, two length bytes and six name bytes) to land on its value.
  const std::vector<std::string> others = {
      GOLDEN_20.substr(0, 71),                                                                    // cut short
      std::string(GOLDEN_20).replace(GOLDEN_20.find("\x01\x00\x06hidden\x00"s) + 9, 1, "\x01"s),  // hidden
      std::string(GOLDEN_20).replace(GOLDEN_20.find("ORLUNE"), 6, "Mine!!"),  // other name
      GOLDEN_20 + "\x00"s,                                                    // trailing byte
      "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"s + GOLDEN_20,                // gzip-looking
      "",
  };
  const fs::path dir = install_dir();
  for (const auto& old : others) {
    test::write_file(dir / "servers.dat", old);
    ASSERT_TRUE(write_server_list(dir, "orlune.example:25565").has_value());
    EXPECT_EQ(test::read_file(dir / "servers.dat"), GOLDEN_20);
  }
}

// The first call fails because the folder is missing. The second, if the folder can be frozen,
// fails while writing and must leave the old list intact.
TEST(WriteServerList, FailedWriteGivesTheSystemMessage) {
  const fs::path missing = test::sandbox_root() / "no-such-folder";
  auto result = write_server_list(missing, "orlune.example:25565");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os::error_text(test::ERRORS.missing_folder));

  const fs::path dir = install_dir();
  test::write_file(dir / "servers.dat", "old list");
  test::FrozenFolder frozen(dir);
  if (!frozen.frozen()) GTEST_SKIP() << frozen.why_not();
  result = write_server_list(dir, "orlune.example:25565");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("(os error "), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "servers.dat"), "old list");
}

// A small general NBT reader, written apart from the writer, to check the structure as a game
// would read it.
struct Tag;
using Compound = std::map<std::string, Tag>;
// The element type is kept so the test can check that the list holds compounds.
struct List {
  std::uint8_t element_type = 0;
  std::vector<Tag> items;
};
// Integers of every width are kept as int64, strings as std::string, and lists and compounds as
// nested tags.
struct Tag {
  std::variant<std::int64_t, std::string, List, Compound> value;
};

// Reads the bytes front to back through at_. Every read checks the remaining length and throws on
// truncation, and an unknown tag type also throws, so malformed output fails the test.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // The root must be a compound tag with an empty name, and its contents are read as a compound
  // payload.
  Compound root() {
    EXPECT_EQ(u8(), 0x0A);
    EXPECT_EQ(string(), "");
    return std::get<Compound>(payload(0x0A).value);
  }
  bool at_end() const { return at_ == bytes_.size(); }

 private:
  // Big-endian: each byte shifts the value left by eight, so 00 14 gives 20.
  std::uint64_t be(int n) {
    if (at_ + n > bytes_.size()) throw std::runtime_error("truncated");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(be(1)); }
  std::string string() {
    auto n = be(2);
    if (at_ + n > bytes_.size()) throw std::runtime_error("truncated");
    std::string s(bytes_.substr(at_, n));
    at_ += n;
    return s;
  }
  Tag payload(std::uint8_t type) {
    switch (type) {
      case 1:
        // The narrow casts restore the sign before widening to int64, so a byte FF reads as -1.
        return {static_cast<std::int8_t>(be(1))};
      case 2:
        return {static_cast<std::int16_t>(be(2))};
      case 3:
        return {static_cast<std::int32_t>(be(4))};
      case 4:
        return {static_cast<std::int64_t>(be(8))};
      case 8:
        return {string()};
      case 9: {
        List list;
        list.element_type = u8();
        // The count is read as signed 32 bits, so a negative count yields an empty list.
        auto count = static_cast<std::int32_t>(be(4));
        for (std::int32_t i = 0; i < count; ++i) list.items.push_back(payload(list.element_type));
        return {list};
      }
      case 10: {
        Compound compound;
        // Entries run until a zero tag type. emplace keeps the first of two entries with the same
        // name.
        for (std::uint8_t t = u8(); t != 0; t = u8()) {
          std::string name = string();
          compound.emplace(name, payload(t));
        }
        return {compound};
      }
      default:
        throw std::runtime_error("unexpected tag type " + std::to_string(type));
    }
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The addresses include the empty one. Each must decode to exactly one root member holding one
// compound of three entries, with no bytes left over.
TEST(WriteServerList, ReadsBackAsOneShownEntry) {
  for (std::string address : {"orlune.example:25565", "오르룬.kr", ""}) {
    auto bytes = server_list_bytes(address);
    ASSERT_TRUE(bytes.has_value());
    Reader reader(*bytes);
    Compound root = reader.root();
    EXPECT_TRUE(reader.at_end());
    ASSERT_EQ(root.size(), 1u);
    const List& servers = std::get<List>(root.at("servers").value);
    EXPECT_EQ(servers.element_type, 0x0A);
    ASSERT_EQ(servers.items.size(), 1u);
    const Compound& entry = std::get<Compound>(servers.items[0].value);
    EXPECT_EQ(entry.size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(entry.at("hidden").value), 0);
    EXPECT_EQ(std::get<std::string>(entry.at("ip").value), address);
    EXPECT_EQ(std::get<std::string>(entry.at("name").value), "ORLUNE");
  }
}

}  // namespace
}  // namespace orlune::client
