#include "settings/settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/parse_json.hpp"
#include "common/utf8.hpp"
#include "events/log.hpp"
#include "folders/folders.hpp"
#include "os/fd.hpp"
#include "os/file_system.hpp"
#include "os/os.hpp"
#include "os/whole_file.hpp"

namespace orlune::settings {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Overlapping saves of this process would otherwise lose one another's update.
std::mutex SETTINGS_SAVE_LOCK;

std::uint32_t memory_from(const json& value) {
  if (!value.is_number()) return 6;
  double number = value.get<double>();
  number = std::clamp(number, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(std::trunc(number));
}

std::string settings_json(const Settings& settings) {
  json object = json::object();
  object["closeLauncherOnGameStart"] = settings.close_launcher_on_game_start;
  object["installPath"] = settings.install_path ? json(settings.install_path->string()) : json(nullptr);
  object["memoryGb"] = settings.memory_gb;
  if (settings.shaders) object["shaders"] = *settings.shaders;
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

// What settings.json holds: its bytes, or the sign that it is longer than any settings file.
struct StoredFile {
  std::string bytes;  // empty when oversized
  bool oversized = false;
};

// The file's bytes, at most SETTINGS_MAX_BYTES of them; nullopt when there is no such file; the
// system's text when it is there but cannot be read. A longer file is not read into memory.
Result<std::optional<StoredFile>> read_existing_file(const fs::path& file) {
  auto fd = os::open_for_reading(file, true);  // a pipe there never blocks the open
  if (!fd) {
    std::error_code error = fd.error();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return std::optional<StoredFile>();
    }
    return fail(os::error_text(error));
  }
  auto info = os::info_of(*fd);
  if (info && info->kind == os::FileKind::Folder) return fail(os::error_text(EISDIR));
  if (info && info->kind != os::FileKind::Regular) return fail(os::error_text(EINVAL));
  StoredFile stored;
  if (info && info->size > SETTINGS_MAX_BYTES) {
    stored.oversized = true;
    return std::optional<StoredFile>(std::move(stored));
  }
  // One byte beyond the bound tells a file that grew after its size was taken.
  stored.bytes.resize(SETTINGS_MAX_BYTES + 1);
  auto got = os::read_all(*fd, stored.bytes);
  if (!got) return fail(os::error_text(EIO));
  stored.bytes.resize(*got);
  if (*got > SETTINGS_MAX_BYTES) {
    stored.bytes.clear();
    stored.oversized = true;
  }
  stored.bytes.shrink_to_fit();
  return std::optional<StoredFile>(std::move(stored));
}

// What the type checks make of the members of a settings object.
Settings settings_from(const json& document) {
  Settings settings;
  if (auto it = document.find("memoryGb"); it != document.end()) settings.memory_gb = memory_from(*it);
  if (auto it = document.find("closeLauncherOnGameStart"); it != document.end() && it->is_boolean()) {
    settings.close_launcher_on_game_start = it->get<bool>();
  }
  if (auto it = document.find("installPath"); it != document.end() && it->is_string()) {
    std::string_view trimmed = common::trim_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) settings.install_path = os::path_from_utf8(trimmed);
  }
  if (auto it = document.find("shaders"); it != document.end() && it->is_boolean())
    settings.shaders = it->get<bool>();
  return settings;
}

// The settings of a file that is a JSON object; nullopt for any other file.
std::optional<Settings> settings_of(std::string_view bytes) {
  json document = common::parse_json_or_discarded(bytes);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return settings_from(document);
}

// The text for the parser, byte by byte, with the sign that the parser has looked past its last
// byte: a number read by then ran into the end of the text and may be cut short.
struct TextUntilEnd {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  bool* reached_end = nullptr;

  reference operator*() const { return *at; }
  TextUntilEnd& operator++() {
    ++at;
    return *this;
  }
  TextUntilEnd operator++(int) {
    TextUntilEnd before = *this;
    ++at;
    return before;
  }
  // The parser asks before every byte whether one is left; the first "no" is the end.
  bool operator==(const TextUntilEnd& other) const {
    const bool end = at == other.at;
    if (end) *reached_end = true;
    return end;
  }
};

// The members of a broken file's top-level object that were read whole before the fault, so that a
// file cut short still gives the install folder. A nested value stands as an empty one of its kind
// (no setting takes one); a repeated member keeps its last whole value, as in a valid file.
class WholeMembers : public nlohmann::json_sax<json> {
 public:
  explicit WholeMembers(const bool& text_ended) : text_ended_(text_ended) {}

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return number(v); }
  bool number_unsigned(number_unsigned_t v) override { return number(v); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    commit();
    if (depth_ == 1) key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // A number the text ends inside may be the start of a longer one; one with any byte after it
    // (a comma, a blank) is whole, as is every other value with its last byte.
    if (!pending_cut_short_) commit();
    return false;
  }

  const json& members() const { return members_; }

 private:
  bool value(json v) {
    commit();
    if (depth_ == 0) return false;  // the text is no object
    if (depth_ == 1) members_[key_] = std::move(v);
    return true;
  }
  bool number(json v) {
    commit();
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      pending_ = std::move(v);
      pending_cut_short_ = text_ended_;
    }
    return true;
  }
  bool open(json::value_t type) {
    commit();
    if (depth_ == 0 && type != json::value_t::object) return false;
    if (depth_ == 1) nested_ = type;
    ++depth_;
    return true;
  }
  bool close() {
    commit();
    if (--depth_ == 1) members_[key_] = json(nested_);
    return true;
  }
  // A number counts once the next token shows where it ended.
  void commit() {
    if (pending_.is_discarded()) return;
    members_[key_] = std::move(pending_);
    pending_ = json(json::value_t::discarded);
  }

  const bool& text_ended_;
  std::size_t depth_ = 0;
  std::string key_;
  json::value_t nested_ = json::value_t::object;
  json pending_ = json(json::value_t::discarded);
  bool pending_cut_short_ = false;
  json members_ = json::object();
};

// The settings that a file which is no JSON object still holds: its whole members, type-checked as
// in a valid file; the defaults for everything else.
Settings recovered_settings(std::string_view bytes) {
  bool text_ended = false;
  WholeMembers reader(text_ended);
  try {
    (void)json::sax_parse(TextUntilEnd{bytes.data(), &text_ended},
                          TextUntilEnd{bytes.data() + bytes.size(), &text_ended}, &reader,
                          json::input_format_t::json, true, false);
  } catch (const json::exception&) {
    // What was read whole before stays.
  }
  return settings_from(reader.members());
}

// The save that replaces a file which is not settings would lose what the player can still read
// in it (the install folder above all), so its bytes are kept beside it first. A file too long to
// be read is moved aside whole instead.
Result<void> keep_broken_file(const fs::path& file, const StoredFile& stored) {
  const fs::path copy = broken_settings_path();
  Result<void> kept;
  if (stored.oversized) {
    if (auto error = os::rename_over(file, copy)) kept = fail(os::error_text(error));
  } else {
    kept = os::write_file_atomic(copy, stored.bytes);
  }
  if (!kept) {
    events::write_log(events::LOG_ERROR,
                      fmt::format("설정 파일 손상 · {} · 사본 {} 만들기 실패 · {} · 저장하지 않음",
                                  os::path_to_utf8(file), os::path_to_utf8(copy), kept.error()));
    return fail(BROKEN_SETTINGS_NOT_KEPT_ERROR + kept.error());
  }
  events::write_log(events::LOG_WARN, fmt::format("설정 파일 손상 · {} · 사본 {} · 기본 설정 사용",
                                                  os::path_to_utf8(file), os::path_to_utf8(copy)));
  return {};
}

}  // namespace

fs::path settings_path() {
  return folders::user_data_dir() / "settings.json";
}

fs::path broken_settings_path() {
  return folders::user_data_dir() / "settings.json.broken";
}

Settings parse_settings(std::string_view bytes) {
  if (bytes.size() > SETTINGS_MAX_BYTES) return Settings{};
  if (auto valid = settings_of(bytes)) return *valid;
  return recovered_settings(bytes);
}

Settings load_settings() {
  auto stored = read_existing_file(settings_path());
  if (!stored || !*stored || (*stored)->oversized) return Settings{};
  return parse_settings((*stored)->bytes);
}

Result<Settings> update_settings(const SettingsPatch& patch) {
  std::lock_guard lock(SETTINGS_SAVE_LOCK);
  // A file that is there but cannot be read is not replaced by defaults: that would lose it.
  auto stored = read_existing_file(settings_path());
  if (!stored) return fail(stored.error());
  std::optional<Settings> valid = Settings{};
  if (*stored) valid = (*stored)->oversized ? std::nullopt : settings_of((*stored)->bytes);
  const bool broken = !valid;
  Settings settings = valid                  ? *valid
                      : (*stored)->oversized ? Settings{}
                                             : recovered_settings((*stored)->bytes);
  if (patch.memory_gb) settings.memory_gb = *patch.memory_gb;
  if (patch.close_launcher_on_game_start)
    settings.close_launcher_on_game_start = *patch.close_launcher_on_game_start;
  if (patch.install_path)
    settings.install_path = os::full_path(*patch.install_path).value_or(*patch.install_path);
  if (const bool* flag = std::get_if<bool>(&patch.shaders)) {
    settings.shaders = *flag;
  } else if (std::holds_alternative<ShadersClear>(patch.shaders)) {
    settings.shaders.reset();
  }

  if (settings.memory_gb != 4 && settings.memory_gb != 6 && settings.memory_gb != 8)
    return fail(MEMORY_SETTING_ERROR);

  fs::path file = settings_path();
  if (auto made = os::create_folders(file.parent_path()); !made) return fail(made.error());
  if (broken) {
    if (auto kept = keep_broken_file(file, **stored); !kept) return fail(kept.error());
  }
  if (auto written = os::write_file_atomic(file, settings_json(settings)); !written)
    return fail(written.error());
  return settings;
}

Settings adopt_default_install_path(Settings settings) {
  if (settings.install_path) return settings;
  fs::path candidate = folders::user_data_dir() / "game";
  for (const char* marker : {".orlune-client.json", ".orlune-platform.json"}) {
    std::error_code error;
    auto status = fs::status(candidate / marker, error);
    if (error || !fs::exists(status)) continue;
    SettingsPatch patch;
    patch.install_path = candidate;
    if (auto saved = update_settings(patch)) return *saved;
  }
  return settings;
}

}  // namespace orlune::settings
