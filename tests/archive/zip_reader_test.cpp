/*
 * Tests ZipReader's listing, lookup and streaming, and extract_zip's writing. ZipReader::open
 * reads the entry list; entries() gives it in archive order, find maps an exact name to an index,
 * and open_entry or read_entry read one entry by that index. extract_zip must create folders,
 * replace files and keep the executable bit. It must refuse an archive with any entry that would
 * land outside the target or pass through a link, before it writes a single entry.
 */
#include "archive/zip_reader.hpp"

#include <gtest/gtest.h>

#include "os/os.hpp"
#include "support/archive_builders.hpp"
#include "support/guards.hpp"
#include "support/platform_facts.hpp"

namespace orlune::archive {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::folder_entry;
using test::read_file;
using test::symlink_entry;
using test::TempDir;

// Reads until read reports zero bytes or an error, and an error both fails the test and ends the
// loop. With a piece of 4096 and 300000 bytes that is 73 full reads, one of 992 bytes, then a read
// of zero.
std::string read_stream(ZipEntryStream& stream, std::size_t piece) {
  std::string content;
  std::vector<char> buffer(piece);
  while (true) {
    auto count = stream.read(buffer);
    EXPECT_TRUE(count.has_value());
    if (!count || *count == 0) break;
    content.append(buffer.data(), *count);
  }
  return content;
}

TEST(ZipReader, ListsEntriesInDirectoryOrderAndOpensThemByIndexOrName) {
  TempDir dir;
  // The entry is many times the 4096-byte read piece, so streaming it takes many reads.
  std::string big(300000, 'z');
  test::write_zip(dir / "a.zip",
                  {file_entry("b.txt", "bee"), folder_entry("sub"), file_entry("sub/big.bin", big),
                   file_entry("caf\x82.txt", "cp437"), file_entry("한글.txt", "utf8")});
  auto reader = ZipReader::open(dir / "a.zip");
  ASSERT_TRUE(reader) << reader.error();
  std::vector<std::string> names;
  for (const ZipEntry& entry : reader->entries()) names.push_back(entry.name);
  // The folder comes back with a trailing slash, and the name written with byte 0x82 comes back as
  // café.txt, in UTF-8 like the Korean name.
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "sub/", "sub/big.bin", "café.txt", "한글.txt"}));
  EXPECT_TRUE(reader->entries()[1].is_folder);
  EXPECT_EQ(reader->entries()[2].size, big.size());

  EXPECT_EQ(reader->find("café.txt"), 3u);
  EXPECT_EQ(reader->find("한글.txt"), 4u);
  // Lookup is exact: B.TXT differs only in case, and the folder is found only as "sub/".
  EXPECT_FALSE(reader->find("B.TXT"));
  EXPECT_FALSE(reader->find("sub"));

  auto stream = reader->open_entry(*reader->find("sub/big.bin"));
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(read_stream(*stream, 4096), big);
  // The second argument is an upper bound on the entry's size: 3 bytes fit "bee", while 2 make the
  // read fail instead of cutting it short.
  EXPECT_EQ(reader->read_entry(0, 3).value(), "bee");
  EXPECT_FALSE(reader->read_entry(0, 2));
  // An index past the end fails.
  EXPECT_FALSE(reader->open_entry(99));
}

TEST(ZipReader, OpenFailuresGiveTheSystemOrTheReaderText) {
  TempDir dir;
  auto missing = ZipReader::open(dir / "missing.zip");
  ASSERT_FALSE(missing);
  // A missing file reports the system's error text with its number.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

  test::write_file(dir / "text.zip", "this is not an archive at all");
  auto text = ZipReader::open(dir / "text.zip");
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().empty());
  // extract_zip fails on the same non-archive too.
  EXPECT_FALSE(extract_zip(dir / "text.zip", dir / "out"));
}

TEST(ExtractZip, WritesEveryEntryAndReplacesFiles) {
  TempDir dir;
  fs::path out = dir / "out" / "libraries";
  // The old content is longer than the new, so reading back exactly "new" shows the file was
  // replaced and no old tail is left.
  test::write_file(out / "net/x/old.jar", "old content that is longer");
  // Where no link can be made the archive holds none, and the rest is still checked.
  std::optional<std::string> no_link = test::no_links_here();
  std::vector<test::ArchiveEntry> entries = {folder_entry("empty"), file_entry("net/x/old.jar", "new"),
                                             file_entry("./net/y/run.sh", "#!/bin/sh\n", 0755),
                                             file_entry("top.txt", "")};
  if (!no_link) entries.push_back(symlink_entry("net/y/alias.sh", "run.sh"));
  test::write_zip(dir / "a.zip", entries);
  auto done = extract_zip(dir / "a.zip", out);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_EQ(read_file(out / "net/x/old.jar"), "new");
  EXPECT_EQ(read_file(out / "net/y/run.sh"), "#!/bin/sh\n");
  if (test::POSIX_MODES) {
    // Only the owner's execute bit is checked, so the test does not depend on the other bits.
    EXPECT_EQ(fs::status(out / "net/y/run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
  EXPECT_TRUE(fs::is_regular_file(out / "top.txt"));
  if (no_link) GTEST_SKIP() << "all but the symbolic link: " << *no_link;
  EXPECT_EQ(test::link_target(out / "net/y/alias.sh"), fs::path("run.sh"));
}

struct Hostile {
  const char* label;
  test::ArchiveEntry entry;
};

class ExtractZipHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(ExtractZipHostile, RefusesTheArchiveAndWritesNothing) {
  TempDir dir;
  fs::path out = dir / "root" / "libraries";
  // A harmless entry comes first; finding no first.txt afterwards shows the archive is checked as
  // a whole before anything is written.
  test::write_zip(dir / "evil.zip", {file_entry("first.txt", "written?"), GetParam().entry});
  auto done = extract_zip(dir / "evil.zip", out);
  ASSERT_FALSE(done) << GetParam().label;
  // Every refusal here carries the same fixed phrase.
  EXPECT_NE(done.error().find("outside the target folder"), std::string::npos) << done.error();
  EXPECT_FALSE(fs::exists(out / "first.txt"));
  EXPECT_FALSE(fs::exists(dir / "root" / "x"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// "parent at end" reduces to the target itself; "drive root" and "stream name" use a drive prefix
// and a colon; "link climbing through a name" has target b/../../../x, which from a goes to a/b,
// back to a, to the target, then one above it to x. The last target is built with an explicit
// length so the NUL after ".." and the x that follows stay in the string.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExtractZipHostile,
    ::testing::Values(
        Hostile{"parent", file_entry("../x", "out")}, Hostile{"deep parent", file_entry("a/../../x", "out")},
        Hostile{"parent at end", file_entry("a/..", "out")},
        Hostile{"absolute", file_entry("/tmp/orlune-zip-slip-x", "out")},
        Hostile{"backslash", file_entry("..\\x", "out")}, Hostile{"drive root", file_entry("C:/x", "out")},
        Hostile{"stream name", file_entry("a.txt:x", "out")}, Hostile{"link up", symlink_entry("x", "../x")},
        Hostile{"link absolute", symlink_entry("l", "/etc")},
        Hostile{"link climbing through a name", symlink_entry("a/l", "b/../../../x")},
        Hostile{"link whose NUL hides a parent", symlink_entry("l", std::string("..\0x", 4))}),
    [](const auto& info) {
      // Builds each test name the same way as the tar suite: every non-alphanumeric character
      // becomes '_'.
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The target holds links made by the test: lib points to a sibling folder, and file.txt to a file
// outside the target.
TEST(ExtractZip, NeverWritesThroughALinkInTheDestination) {
  TempDir dir;
  fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directories(dir / "elsewhere");
  test::write_file(dir / "secret.txt", "keep");
  // make_link returns the reason when no link can be made, and the test is skipped with that
  // reason.
  if (auto no_link = test::make_link(dir / "elsewhere", out / "lib")) GTEST_SKIP() << *no_link;
  if (auto no_link = test::make_link(dir / "secret.txt", out / "file.txt")) GTEST_SKIP() << *no_link;

  test::write_zip(dir / "through.zip", {file_entry("lib/x.jar", "bad")});
  auto through = extract_zip(dir / "through.zip", out);
  ASSERT_FALSE(through);
  // Writing lib/x.jar would pass through the lib link, so extraction fails naming a link, and the
  // folder it points to stays empty.
  EXPECT_NE(through.error().find("link"), std::string::npos) << through.error();
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // A link at the file's own place is replaced by the file, not followed.
  test::write_zip(dir / "replace.zip", {file_entry("file.txt", "new")});
  ASSERT_TRUE(extract_zip(dir / "replace.zip", out));
  // secret.txt keeping its text shows that the link was not followed.
  EXPECT_EQ(read_file(dir / "secret.txt"), "keep");
  EXPECT_FALSE(test::is_link(out / "file.txt"));
  EXPECT_EQ(read_file(out / "file.txt"), "new");
}

// A plain file at out/a blocks the folder that a/b.txt needs; the error must contain the
// platform's own not-a-directory text, as os::error_text words it.
TEST(ExtractZip, AFileWhereAFolderIsNeededFails) {
  TempDir dir;
  test::write_file(dir / "out" / "a", "file");
  test::write_zip(dir / "a.zip", {file_entry("a/b.txt", "x")});
  auto done = extract_zip(dir / "a.zip", dir / "out");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find(os::error_text(std::make_error_code(std::errc::not_a_directory))),
            std::string::npos)
      << done.error();
}

}  // namespace
}  // namespace orlune::archive
