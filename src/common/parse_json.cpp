#include "common/parse_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_nesting.hpp"
#include "common/json_nul.hpp"

namespace orlune::common {

using nlohmann::json;

namespace {

// What a parsed value takes on the heap, counted from above (64-bit libstdc++ with the allocator's
// own share): an element's slot in its array (a vector grows to twice its use), an object's tree, a
// member's node (its value's slot included), an array's vector, a string and its characters beyond
// the inline ones.
constexpr std::size_t ELEMENT_COST = 2 * sizeof(json);
constexpr std::size_t OBJECT_COST = 64;
constexpr std::size_t MEMBER_COST = 96;
constexpr std::size_t ARRAY_COST = 32;
constexpr std::size_t STRING_COST = 48;
// Every value also needs room for a while beside the others: a growing array holds its old buffer
// next to the new one, and the library's destructor moves each container's elements into a vector
// of its own (growing the same way, three slots per element at its peak) before it frees them. The
// two never happen at once, so one share per value covers both.
constexpr std::size_t PASSING_COST = 3 * sizeof(json);

std::size_t characters_cost(std::size_t size) {
  return size < 16 ? 0 : (size + 1 + 15) / 16 * 16 + 16;
}

// Builds the value as the library's own parser does (a repeated member keeps its last value) and
// gives up once the value would take more than its budget.
class BudgetedBuilder : public nlohmann::json_sax<json> {
 public:
  BudgetedBuilder(json& root, std::size_t budget) : root_(root), left_(budget) {}

  bool null() override { return put(nullptr, 0); }
  bool boolean(bool v) override { return put(v, 0); }
  bool number_integer(number_integer_t v) override { return put(v, 0); }
  bool number_unsigned(number_unsigned_t v) override { return put(v, 0); }
  bool number_float(number_float_t v, const string_t&) override { return put(v, 0); }
  bool string(string_t& v) override { return put(v, STRING_COST + characters_cost(v.size())); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(json::value_t::object, OBJECT_COST); }
  bool key(string_t& name) override {
    if (!spend(MEMBER_COST + characters_cost(name.size()))) return false;
    slot_ = &(*stack_.back()->get_ptr<json::object_t*>())[name];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::value_t::array, ARRAY_COST); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  bool over_budget() const { return over_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool spend(std::size_t cost) {
    if (cost > left_) {
      over_ = true;
      return false;
    }
    left_ -= cost;
    return true;
  }
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (auto* elements = parent.get_ptr<json::array_t*>()) return &elements->emplace_back(std::move(value));
    *slot_ = std::move(value);
    return slot_;
  }
  // What a value costs where it goes: an array's element has a slot of its own.
  std::size_t value_cost(std::size_t own) const {
    bool element = !stack_.empty() && stack_.back()->is_array();
    return (element ? ELEMENT_COST : 0) + PASSING_COST + own;
  }
  template <class V>
  bool put(V&& v, std::size_t cost) {
    if (!spend(value_cost(cost))) return false;
    place(json(std::forward<V>(v)));
    return true;
  }
  bool open(json::value_t type, std::size_t cost) {
    if (!spend(value_cost(cost))) return false;
    stack_.push_back(place(json(type)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  json& root_;
  std::size_t left_;
  bool over_ = false;
  std::optional<std::string> error_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
};

}  // namespace

std::size_t json_memory_budget(std::size_t text_size) {
  return text_size * JSON_MEMORY_FACTOR + JSON_MEMORY_SLACK;
}

Result<json> parse_json(std::string_view text) {
  if (!json_nesting_within(text)) {
    return fail(fmt::format("JSON nested deeper than {} levels", JSON_MAX_NESTING));
  }
  json value;
  BudgetedBuilder builder(value, json_memory_budget(text.size()));
  try {
    if (json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false)) {
      // The library read up to a NUL byte after the value, as at the text's end.
      if (has_nul_byte(text)) {
        return fail(fmt::format("parse error at byte {}: unexpected NUL byte; expected end of input",
                                text.find('\0') + 1));
      }
      return value;
    }
  } catch (const json::exception& error) {
    return fail(error.what());
  }
  if (builder.over_budget()) {
    return fail(
        fmt::format("JSON document would take more than {} times its size in memory", JSON_MEMORY_FACTOR));
  }
  return fail(builder.error().value_or("JSON parse error"));
}

}  // namespace orlune::common
