// The self-update's plain values: its state as the window shows it and a staged installer. The
// application events carry the state, so these stand below everything that sends or reads events.
#pragma once
#include <cstdint>
#include <filesystem>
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
  // The version the feed offers.
  std::optional<std::string> version;
  // Why the state is DevelopmentRun or Failed.
  std::optional<std::string> message;
  UpdateStatus status = UpdateStatus::NotChecked;
  // 0 to 100.
  std::uint8_t progress = 0;

  bool operator==(const UpdateState&) const = default;
};

// A verified installer in the updates folder; never sent to the window.
struct StagedUpdate {
  std::string version;
  // Standard padded Base64 SHA-512, exactly as the feed gave it.
  std::string sha512;
  std::filesystem::path path;

  bool operator==(const StagedUpdate&) const = default;
};

}  // namespace orlune::updater
