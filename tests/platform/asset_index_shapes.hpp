// Asset indexes of the bound's size in the shapes that weigh most on the one reader and the check.
#pragma once
#include <fmt/format.h>

#include <cstddef>
#include <string>

#include "platform/game_files.hpp"

namespace orlune::test {

// Objects each with a hash of its own, named as `name` gives the i-th, up to the bound.
template <class Name>
std::string index_of_objects(Name&& name) {
  std::string text = R"({"objects": {)";
  for (std::size_t i = 0; text.size() < platform::ASSET_INDEX_MAX_BYTES - 200; ++i) {
    if (i > 0) text += ", ";
    text += fmt::format(R"("{}": {{"hash": "{:040x}", "size": {}}})", name(i), i, 8000 + i % 1000);
  }
  text += "}}";
  return text;
}

// The game's own names: 16 MiB of them once took 26 times the text.
inline std::string index_of_game_names() {
  return index_of_objects(
      [](std::size_t i) { return fmt::format("minecraft/sounds/block/amethyst/resonate{}.ogg", i); });
}

// Names as short as they come: the most objects the bound lets in.
inline std::string index_of_short_names() {
  return index_of_objects([](std::size_t i) { return fmt::format("{:x}", i); });
}

// Small members of "objects" that are no objects, then one long string up to the bound; the
// members take `members_share` of the text.
inline std::string index_of_a_long_string(double members_share) {
  std::string text = R"({"objects": {)";
  const auto members_end = static_cast<std::size_t>(members_share * platform::ASSET_INDEX_MAX_BYTES);
  for (std::size_t i = 0; text.size() < members_end; ++i) {
    if (i > 0) text += ",";
    text += fmt::format(R"("{:x}":0)", i);
  }
  text += R"(}, "pad": ")";
  text.append(platform::ASSET_INDEX_MAX_BYTES - text.size() - 2, 'x');
  text += "\"}";
  return text;
}

}  // namespace orlune::test
