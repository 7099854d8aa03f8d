// Lookups into JSON documents from outside that chain without a check at every step.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::common {

// A null value to point at where a document has nothing.
inline const nlohmann::json JSON_NULL;

// The member of an object, or a null value when it is absent or the value is no object, so that
// lookups into downloaded documents chain without checks at every step.
inline const nlohmann::json& json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return JSON_NULL;
  auto it = object.find(key);
  return it == object.end() ? JSON_NULL : *it;
}

// The text of an object's member; nullopt when it is absent or no text, or the value is no object.
inline std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& member = json_member(object, key);
  if (!member.is_string()) return std::nullopt;
  return member.get<std::string>();
}

}  // namespace orlune::common
