/*
 * Turns the game's output pipes into log lines and its exit into launcher events. read_pipe_lines
 * reads fixed blocks, LineSplitter rejoins lines cut at block edges, and each line is made valid
 * UTF-8 before the callbacks log it. The stdout pump also watches for start markers.
 * wait_game_exit blocks on the process, then clears GAME_RUNNING and emits the exit events.
 */
#include "game/monitors.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

#include "common/utf8.hpp"
#include "events/events.hpp"
#include "events/log.hpp"
#include "game/status.hpp"

namespace orlune::game {

namespace {

constexpr std::size_t READ_BLOCK = 16 * 1024;

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  // The root locale lower-cases the same way whatever the system language, so marker matching does
  // not depend on it.
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    // With no line feed left, the tail waits in pending_ for the next feed or for finish. Example:
    // feeding "ab\r" and then "\ncd" yields "ab" once and keeps "cd".
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    pending_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    on_line(pending_);
    pending_.clear();
  }
}

void LineSplitter::finish(const OnLine& on_line) {
  // An empty tail is not reported, so a stream that ends with a line feed gives no extra empty
  // line.
  if (pending_.empty()) return;
  on_line(pending_);
  pending_.clear();
}

void read_pipe_lines(os::ProcessPipe& pipe, const std::function<void(const std::string&)>& on_line) {
  LineSplitter splitter;
  auto deliver = [&](std::string_view line) { on_line(common::to_valid_utf8(line)); };
  std::vector<char> block(READ_BLOCK);
  for (;;) {
    auto count = pipe.read(block.data(), block.size());
    if (!count || *count == 0) break;
    splitter.feed(std::string_view(block.data(), *count), deliver);
  }
  splitter.finish(deliver);
}

bool has_game_start_marker(std::string_view line) {
  std::string lower = lower_case(line);
  for (std::string_view marker : GAME_START_MARKERS) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string game_exit_text(const Result<os::ExitStatus>& status) {
  // A failed wait or a signal gives unknown before the code is looked at; the code is printed as
  // signed, so a code whose 32 bits are all set shows as -1.
  if (!status || status->signal != 0) return "게임이 종료되었습니다 (unknown)";
  if (status->code == 0) return std::string(GAME_EXIT_TEXT);
  return fmt::format("게임이 종료되었습니다 ({})", static_cast<std::int32_t>(status->code));
}

void pump_game_stdout(os::ProcessPipe pipe) {
  read_pipe_lines(pipe, [](const std::string& line) {
    events::write_log(events::LOG_GAME, line);
    if (has_game_start_marker(line)) {
      events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Running,
                            std::string(GAME_RUNNING_TEXT), 100);
    }
  });
}

void pump_game_stderr(os::ProcessPipe pipe) {
  read_pipe_lines(pipe,
                  [](const std::string& line) { events::write_log(events::LOG_GAME, "[stderr] " + line); });
}

void wait_game_exit(os::ChildProcess process) {
  Result<os::ExitStatus> status = process.wait(nullptr, nullptr);
  // Cleared before the events, so a status read after the exit event never says running.
  GAME_RUNNING.store(false);
  events::emit_progress(events::ProgressPhase::Game, events::ProgressState::Idle, game_exit_text(status), 0);
  events::emit_event(events::GameWindow{true});
}

}  // namespace orlune::game
