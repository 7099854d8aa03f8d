/*
 * Tests `write_log`, which appends to launcher.log under the user-data folder. Each call gives
 * every line the same time stamp and a level tag, and treats CR, LF and CRLF all as line ends.
 * Tests also cover the time stamp's shape and `read_launcher_log_tail_blocking`, which returns at
 * most LOG_TAIL_BYTES from the end of the log.
 */
#include "events/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/guards.hpp"

namespace orlune::events {
namespace {

namespace fs = std::filesystem;

fs::path log_path() {
  return test::sandbox_user_data() / "logs" / "launcher.log";
}

// The log's lines with their time stamps cut off, after checking that every line has one.
std::vector<std::string> logged_lines() {
  std::string text = test::read_file(log_path());
  std::vector<std::string> lines;
  // The stamp is UTC with milliseconds, and the capture group keeps the level tag and text after
  // it.
  static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z\] (.*)$)");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends in LF";
    std::string line = text.substr(start, end - start);
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, stamp)) << line;
    lines.push_back(match[1]);
    start = end + 1;
  }
  return lines;
}

TEST(WriteLog, SplitsLinesAsTheTableSays) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // From the table, a final line end adds no empty line ("a\n" gives only "a"), but a line end
  // directly after another one adds an empty line, as in "a\n\n", "\n" and "x\n\ny".
  const std::vector<Case> cases = {
      {"plain", {"[INFO] plain"}},
      {"a\r\nb\rc\n", {"[INFO] a", "[INFO] b", "[INFO] c"}},
      {"a\n\n", {"[INFO] a", "[INFO] "}},
      {"\n", {"[INFO] "}},
      {"\r\n\r\n", {"[INFO] ", "[INFO] "}},
      {"x\n\ny", {"[INFO] x", "[INFO] ", "[INFO] y"}},
      {"한글 · 로그", {"[INFO] 한글 · 로그"}},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Removed before each case so that only that case's lines are read back.
    fs::remove(log_path(), ignored);
    write_log(LOG_INFO, c.text);
    EXPECT_EQ(logged_lines(), c.lines) << c.text;
  }
}

TEST(WriteLog, OneStampForAllLinesOfACall) {
  write_log(LOG_WARN, "a\nb\nc");
  std::string text = test::read_file(log_path());
  // The first line's stamp, bracket included; finding it three times shows that all three lines
  // share it.
  std::string first = text.substr(0, text.find(']') + 1);
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(first, at)) != std::string::npos; at += first.size()) ++count;
  EXPECT_EQ(count, 3u);
}

TEST(WriteLog, EmptyTextTouchesNothing) {
  write_log(LOG_INFO, "");
  // Not even the user-data folder gets created.
  EXPECT_FALSE(fs::exists(test::sandbox_user_data()));
}

TEST(WriteLog, UnwritableLogIsSwallowed) {
  // Opening the log for writing then fails.
  fs::create_directories(log_path());  // a folder where the file should be
  write_log(LOG_ERROR, "lost");        // must simply return
  SUCCEED();
}

TEST(WriteLog, ConcurrentWritersNeverInterleave) {
  const int threads = 8, per_thread = 200;
  std::vector<std::jthread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      std::string payload(300, static_cast<char>('a' + t));
      for (int i = 0; i < per_thread; ++i) write_log(LOG_GAME, payload + "\n" + payload);
    });
  }
  writers.clear();
  auto lines = logged_lines();
  // 8 threads × 200 calls × 2 lines = 3200 lines.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread * 2));
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    ASSERT_EQ(lines[i], lines[i + 1]) << "the two lines of one call stay together";
    ASSERT_EQ(lines[i].size(), std::string("[GAME] ").size() + 300);
    // Index 7 is just past "[GAME] ", so every payload character must match the last one, meaning
    // the line came from a single thread.
    ASSERT_EQ(lines[i].find_first_not_of(lines[i].back(), 7), std::string::npos);
  }
}

TEST(Timestamp, HasTheFixedShape) {
  std::string stamp = timestamp_now();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << stamp;
}

TEST(LogTail, MissingLogGivesNothing) {
  EXPECT_EQ(read_launcher_log_tail_blocking(), "");
}

TEST(LogTail, WholeUpToTheLimitAndCutBeyondIt) {
  // Exactly LOG_TAIL_BYTES bytes come back whole with no marker. One byte more drops the leading
  // "0" and puts LOG_CUT_MARKER in front.
  std::string exact(LOG_TAIL_BYTES, 'x');
  exact[0] = 'S';
  test::write_file(log_path(), exact);
  EXPECT_EQ(read_launcher_log_tail_blocking(), exact);

  test::write_file(log_path(), "0" + exact);
  EXPECT_EQ(read_launcher_log_tail_blocking(), std::string(LOG_CUT_MARKER) + exact);
}

TEST(LogTail, CharacterCutByTheStartBecomesReplacement) {
  // "한" is three bytes; the cut leaves its last two at the start of the tail.
  std::string body(LOG_TAIL_BYTES - 2, 'y');
  test::write_file(log_path(), "한" + body);
  std::string tail = read_launcher_log_tail_blocking();
  // Each of the two stray continuation bytes becomes its own U+FFFD, whose UTF-8 bytes are EF BF
  // BD.
  EXPECT_EQ(tail, std::string(LOG_CUT_MARKER) + "\xEF\xBF\xBD\xEF\xBF\xBD" + body);
}

}  // namespace
}  // namespace orlune::events
