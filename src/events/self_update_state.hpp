// The self-update's state as the window shows it. The application events carry it, so it stands
// here, below everything that sends or reads events; the self-update names it as its own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orlune::events {

enum class UpdateStatus : std::uint8_t {
  NotChecked = 0,
  Checking = 1,
  Downloading = 2,
  Ready = 3,
  UpToDate = 4,
  DevelopmentRun = 5,
  Failed = 6,
};

// A plain value, copied whole into every event.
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

}  // namespace orlune::events
