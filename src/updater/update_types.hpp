// The self-update's plain values: its state as the window shows it (defined with the events that
// carry it) and a staged installer.
#pragma once
#include <filesystem>
#include <string>

#include "events/self_update_state.hpp"

namespace orlune::updater {

using UpdateStatus = events::UpdateStatus;
using UpdateState = events::UpdateState;

// A verified installer in the updates folder; never sent to the window.
struct StagedUpdate {
  std::string version;
  // Standard padded Base64 SHA-512, exactly as the feed gave it.
  std::string sha512;
  std::filesystem::path path;

  bool operator==(const StagedUpdate&) const = default;
};

}  // namespace orlune::updater
