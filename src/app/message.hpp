// The one message type of the window: a press in a view, a window event, an application event, or
// the one result of a finished task. Copying a message copies it deeply (message_clone).
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "auth/errors.hpp"
#include "auth/records.hpp"
#include "common/result.hpp"
#include "events/events.hpp"
#include "game/status.hpp"
#include "status/server_status.hpp"
#include "tasks/install_folder.hpp"
#include "tasks/play_task.hpp"
#include "tasks/snapshot.hpp"
#include "ui/host.hpp"

namespace orlune::app {

// An owned value on the heap that copies deeply, so that a large payload keeps a message small.
template <class T>
class Box {
 public:
  Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: boxes convert
  Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

// The shader setting as the window knows it; unknown until read (known off, on set).
struct ShaderSwitch {
  bool known = false;
  bool on = true;
  bool operator==(const ShaderSwitch&) const = default;
};

// The switch of an install as shaders_enabled reads it: none when its file can't be read.
ShaderSwitch shader_switch(std::optional<bool> enabled);

// Someone is signed in exactly when the profile is there.
using Login = std::optional<auth::Profile>;

struct WindowEvent {
  ui::WindowId window = 0;
  ui::WindowEvent event;
};
struct SnapshotLoaded {
  Box<tasks::LauncherSnapshot> snapshot;
};
struct ServerStatusLoaded {
  status::ServerStatus status;
};
struct Event {
  events::AppEvent event;
};
struct ToggleSettings {
  bool open = false;
};
struct DragWindow {};
struct MinimizeWindow {};
struct CloseWindow {};
struct Exit {};
struct OpenLink {
  bool home = true;  // false: the wiki page
};
struct SignIn {};
struct SignInFinished {
  std::expected<Login, auth::SignInFailure> result;
  bool developer = false;
};
struct SignOut {};
struct SignedOut {
  Login login;
  bool developer = false;
};
struct SetMemory {
  std::uint32_t gb = 6;
};
struct MemorySaved {
  Result<std::uint32_t> result;
};
struct ChooseInstallPath {};
struct InstallPathChosen {
  // Cancelled (none), the new folder with its status, or an error text.
  Result<std::optional<tasks::ChosenFolder>> result;
};
struct CopyServerAddress {};
struct CopyLog {};
struct Notice {
  std::string text;
};
struct ToggleShaders {};
struct ShadersChanged {
  Result<ShaderSwitch> result;
};
struct ShadersLoaded {
  ShaderSwitch shaders;
};
struct Play {
  bool development = false;
};
struct PlayFinished {
  Box<tasks::PlayResult> result;
};
struct GameStatusLoaded {
  game::GameStatus status;
};
struct InstallUpdate {};
struct NoticeExpired {
  std::uint64_t generation = 0;
};
struct NudgeExpired {
  std::uint64_t generation = 0;
};
struct QaStep {
  bool settings = false;
  std::optional<ui::Screenshot> shot;
};
struct Nothing {};

// The variant's index is the message's number.
using Message =
    std::variant<WindowEvent, SnapshotLoaded, ServerStatusLoaded, Event, ToggleSettings, DragWindow,
                 MinimizeWindow, CloseWindow, Exit, OpenLink, SignIn, SignInFinished, SignOut, SignedOut,
                 SetMemory, MemorySaved, ChooseInstallPath, InstallPathChosen, CopyServerAddress, CopyLog,
                 Notice, ToggleShaders, ShadersChanged, ShadersLoaded, Play, PlayFinished, GameStatusLoaded,
                 InstallUpdate, NoticeExpired, NudgeExpired, QaStep, Nothing>;

static_assert(std::variant_size_v<Message> == 32);

// An independent copy: texts, records and boxed payloads copied, the screenshot's bytes duplicated.
inline Message message_clone(const Message& message) {
  return message;
}

}  // namespace orlune::app
