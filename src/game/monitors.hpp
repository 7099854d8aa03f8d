// The three tasks that follow a started game: its two outputs into the log, and its exit.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "os/process.hpp"

namespace orlune::game {

// A standard-output line holding one of these (compared lower-cased) means the game window is up.
inline constexpr std::array<std::string_view, 4> GAME_START_MARKERS = {"setting user", "lwjgl", "openal",
                                                                       "backend library"};

inline constexpr std::string_view GAME_RUNNING_TEXT = "게임 실행 중";
inline constexpr std::string_view GAME_EXIT_TEXT = "게임 종료";

// Cuts a byte stream into lines: a line feed ends one, a carriage return right before it is
// dropped, and what is left at the end of the stream is the last line.
class LineSplitter {
 public:
  using OnLine = std::function<void(std::string_view)>;
  void feed(std::string_view bytes, const OnLine& on_line);
  void finish(const OnLine& on_line);

 private:
  std::string pending_;
};

// Every line of the pipe, to the end of the stream or the first failed read, as valid UTF-8: a
// line that is not (a game on a Korean Windows prints in the system code page) has each invalid
// sequence replaced by U+FFFD instead of ending the reading.
void read_pipe_lines(os::ProcessPipe& pipe, const std::function<void(const std::string&)>& on_line);

// True when the Unicode lower-cased line holds one of GAME_START_MARKERS.
bool has_game_start_marker(std::string_view line);

// "게임 종료" for code 0, "게임이 종료되었습니다 (N)" with the code as a signed 32-bit number,
// "게임이 종료되었습니다 (unknown)" for a failed wait or an end by a signal.
std::string game_exit_text(const Result<os::ExitStatus>& status);

// Logs each line at GAME; a line with a start marker also emits the running event, once per line.
void pump_game_stdout(os::ProcessPipe pipe);

// Logs each line at GAME as "[stderr] {line}".
void pump_game_stderr(os::ProcessPipe pipe);

// Waits for the end, clears GAME_RUNNING, then emits the exit text (idle) and shows the launcher.
void wait_game_exit(os::ChildProcess process);

}  // namespace orlune::game
