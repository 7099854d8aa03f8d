// src/updater/update_state.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orlune::updater {

enum class UpdateStatus : std::uint8_t {
  NotChecked = 0,
  Checking = 1,
  Downloading = 2,
  Ready = 3,
  UpToDate = 4,
  DevelopmentRun = 5,
  Failed = 6,
};

// The self-update's state as the window shows it; a plain value, copied whole into every event.
struct UpdateState {
  std::optional<std::string> version;
  std::optional<std::string> message;
  UpdateStatus status = UpdateStatus::NotChecked;
  std::uint8_t progress = 0;

  bool operator==(const UpdateState&) const = default;
};

}  // namespace orlune::updater
