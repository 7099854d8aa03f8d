// The whole state of the window: what the views show and what update decides on. It lives on the
// window's thread; background work reaches it only through messages.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/message.hpp"
#include "auth/records.hpp"
#include "game/status.hpp"
#include "status/server_status.hpp"
#include "ui/backdrop.hpp"
#include "ui/host.hpp"
#include "ui/renderer.hpp"
#include "updater/update_state.hpp"

namespace orlune::app {

using MonotonicTime = std::chrono::steady_clock::time_point;

struct App {
  std::optional<ui::WindowId> window_id;
  // Generation of the sign-in highlight; the button is ringed while it is there.
  std::optional<std::uint64_t> nudge;
  ui::ImageHandle logo;
  game::GameStatus game_status;
  std::string status_text = "준비 중…";
  // Empty, or the failure line of the last Play.
  std::string status_note;
  // The saved installPath, else the install folder in use; none until the boot snapshot.
  std::optional<std::filesystem::path> install_path;
  // Replaced only together with signed_in (set_login).
  std::optional<auth::Profile> account;
  bool signed_in = false;
  std::optional<std::string> progress_text;
  std::uint8_t progress_percent = 0;
  updater::UpdateState updater;
  // The message of the last Failed update state seen; the same failure is not shown again.
  std::optional<std::string> last_update_error;
  std::optional<std::filesystem::path> qa_folder;
  // (generation, text) of the notice on screen.
  std::optional<std::pair<std::uint64_t, std::string>> notice;
  MonotonicTime last_refresh{};
  std::shared_ptr<const ui::BackdropImage> backdrop;
  ui::Size window_size{1120, 720};
  // "설치" or "업데이트" while a Play installs; none for a launch.
  std::optional<std::string> action_label;
  // Numbers every notice and highlight; only ever incremented.
  std::uint64_t generation = 0;
  status::ServerStatus server_status;
  std::uint32_t memory_gb = 6;
  ShaderSwitch shaders;
  // The settings panel is shown instead of the play panel (and the backdrop is the dark one).
  bool settings_open = false;
  // The boot snapshot has arrived.
  bool loaded = false;
  bool install_path_set = false;
  bool signing_in = false;
  // The folder picker of "경로 선택" is open; a further press opens no second one.
  bool choosing_install_path = false;
  bool developer = false;
  // A Play or an install runs; the main button is disabled.
  bool busy = false;
};

// Replaces account and signed_in together.
inline void set_login(App& app, Login login) {
  app.signed_in = login.has_value();
  app.account = std::move(login);
}

}  // namespace orlune::app
