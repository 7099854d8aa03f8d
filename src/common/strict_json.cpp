#include "common/strict_json.hpp"

#include <vector>

#include "common/json_nul.hpp"

namespace orlune::common {

using nlohmann::json;

namespace {

// Drops what is noted about the objects inside `replaced`, a value about to be freed, so that a
// later object at the same address starts clean.
void forget(std::set<std::pair<const json::object_t*, std::string>>& repeated, const json& replaced) {
  if (const auto* members = replaced.get_ptr<const json::object_t*>()) {
    auto first = repeated.lower_bound({members, std::string()});
    auto last = first;
    while (last != repeated.end() && last->first == members) ++last;
    repeated.erase(first, last);
    for (const auto& [name, member] : *members) forget(repeated, member);
  } else if (const auto* elements = replaced.get_ptr<const json::array_t*>()) {
    for (const json& element : *elements) forget(repeated, element);
  }
}

// Builds the value like the library's own DOM builder, noting repeated member names on the way.
class Builder : public nlohmann::json_sax<json> {
 public:
  explicit Builder(StrictJson& out) : out_(out) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool key(string_t& name) override {
    json& object = *stack_.back();
    auto& members = *object.get_ptr<json::object_t*>();
    if (members.contains(name)) out_.repeated.emplace(&members, name);
    slot_ = &members[name];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  json* place(json&& value) {
    if (stack_.empty()) {
      out_.value = std::move(value);
      return &out_.value;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ptr<json::array_t*>()->push_back(std::move(value));
      return &parent.get_ptr<json::array_t*>()->back();
    }
    forget(out_.repeated, *slot_);  // a repeated member: its first value is freed here
    *slot_ = std::move(value);
    return slot_;
  }
  template <class V>
  bool put(V&& v) {
    place(json(std::forward<V>(v)));
    return true;
  }
  bool open(json::value_t type) {
    if (stack_.size() >= STRICT_JSON_MAX_DEPTH) return false;
    stack_.push_back(place(json(type)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  StrictJson& out_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
};

}  // namespace

bool StrictJson::has_repeated(const json& object, std::string_view key) const {
  auto members = object.get_ptr<const json::object_t*>();
  return members && repeated.contains({members, std::string(key)});
}

bool sax_parse_strict(std::string_view text, nlohmann::json_sax<json>& handler) {
  // The library skips a byte-order mark silently; a document that starts with one is not JSON.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  try {
    return json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json, true, false) &&
           !has_nul_byte(text);
  } catch (const json::exception&) {
    return false;
  }
}

std::optional<StrictJson> parse_strict_json(std::string_view text) {
  StrictJson out;
  Builder builder(out);
  if (!sax_parse_strict(text, builder)) return std::nullopt;
  return out;
}

}  // namespace orlune::common
