/*
 * Decides which version-file elements apply on a platform, and fills "${name}" variables into
 * launch argument text. rules_allow walks a rules array in order, and the last rule that applies
 * sets the answer. collect_arguments uses it to turn the merged argument list into plain strings.
 * substitute and substituted_size share the scanner fill, so the size reserved always equals the
 * size of the text built.
 */
#include "version/rules.hpp"
#include "common/json_member.hpp"

namespace orlune::version {

using nlohmann::json;

namespace {

// The null value handed to rules_allow for an argument with no "rules"; it is not an array, so it
// allows.
const json NO_RULES;

// Whether one object rule applies on the platform.
bool rule_applies(const json& rule, const PlatformProfile& platform) {
  // A rule with an "os" object applies only when its name equals the platform's; "arch" is
  // compared only when it is a string, so a missing or non-string arch matches any architecture.
  if (auto os = rule.find("os"); os != rule.end() && os->is_object()) {
    if (common::json_text(*os, "name") != platform.os) return false;
    auto arch = os->find("arch");
    if (arch != os->end() && arch->is_string() && arch->get_ref<const std::string&>() != platform.arch)
      return false;
  }
  // Every optional feature counts as off, so a rule that asks for any feature set to true never
  // applies; features that are false or not boolean leave it applying.
  if (auto features = rule.find("features"); features != rule.end() && features->is_object()) {
    for (const auto& [name, value] : features->items()) {
      if (value.is_boolean() && value.get<bool>()) return false;
    }
  }
  return true;
}

}  // namespace

bool rules_allow(const json& rules, const PlatformProfile& platform) {
  if (!rules.is_array() || rules.empty()) return true;
  // Starts disallowed, so a list in which no rule applies rejects the element; e.g.
  // [{"action":"allow","os":{"name":"windows"}}] on linux gives false.
  bool allowed = false;
  for (const auto& rule : rules) {
    // A non-object or empty rule is not just skipped: it resets the answer to disallowed and
    // cancels any earlier allow.
    if (!rule.is_object() || rule.empty()) {
      allowed = false;
      continue;
    }
    if (!rule_applies(rule, platform)) continue;
    // Each applying rule overrides the one before;
    // [{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}] gives false on windows
    // and true on linux.
    allowed = common::json_text(rule, "action") == "allow";
  }
  return allowed;
}

std::vector<std::string> collect_arguments(const std::vector<json>& arguments,
                                           const PlatformProfile& platform) {
  std::vector<std::string> result;
  // One slot per entry; an array value can still push more.
  result.reserve(arguments.size());
  auto take = [&](const json& value) {
    const auto& text = value.get_ref<const std::string&>();
    if (!text.empty()) result.push_back(text);
  };
  for (const auto& argument : arguments) {
    if (argument.is_string()) {
      take(argument);
      continue;
    }
    // Numbers, booleans and nulls in the list are dropped.
    if (!argument.is_object()) continue;
    auto rules = argument.find("rules");
    if (!rules_allow(rules == argument.end() ? NO_RULES : *rules, platform)) continue;
    auto value = argument.find("value");
    if (value == argument.end()) continue;
    if (value->is_string()) {
      take(*value);
    } else if (value->is_array()) {
      for (const auto& element : *value) {
        if (element.is_string()) take(element);
      }
    }
  }
  return result;
}

namespace {

// Hands each piece of the filled text to `piece`, in order.
template <class Piece>
void fill(std::string_view text, const Variables& variables, Piece&& piece) {
  // Start of the text not yet handed out.
  std::size_t at = 0;
  while (true) {
    std::size_t open = text.find("${", at);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    // An unclosed "${" ends the scan, and the final piece passes the rest through unchanged, "${"
    // included.
    if (close == std::string_view::npos) break;
    piece(text.substr(at, open - at));
    // The name runs to the first "}", so "${a${b}" looks up the name "a${b".
    std::string_view name = text.substr(open + 2, close - open - 2);
    auto variable = variables.find(name);
    // An unknown or empty variable keeps the whole "${name}" as written; e.g. "${x}-${y}" with x =
    // "1" and no y gives "1-${y}".
    if (variable != variables.end() && !variable->second.empty()) {
      piece(std::string_view(variable->second));
    } else {
      piece(text.substr(open, close + 1 - open));
    }
    // Scanning resumes after the "}", never inside an inserted value.
    at = close + 1;
  }
  piece(text.substr(at));
}

}  // namespace

std::string substitute(std::string_view text, const Variables& variables) {
  std::string result;
  // The exact size costs a second scan of the text but avoids regrowth.
  result.reserve(substituted_size(text, variables));
  fill(text, variables, [&](std::string_view piece) { result += piece; });
  return result;
}

std::size_t substituted_size(std::string_view text, const Variables& variables) {
  std::size_t size = 0;
  fill(text, variables, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

}  // namespace orlune::version
