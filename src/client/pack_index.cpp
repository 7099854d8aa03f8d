#include "client/pack_index.hpp"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.hpp"
#include "common/safe_path.hpp"
#include "common/strict_json.hpp"
#include "os/os.hpp"

namespace orlune::client {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An index beyond this is refused rather than read into memory; real ones stay far below 1 MiB.
constexpr std::size_t MAX_INDEX_BYTES = std::size_t{16} << 20;

// The accepted parts, or nullopt when the path breaks the rule.
std::optional<std::vector<std::string_view>> accepted_parts(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (!common::is_plain_id(part)) return std::nullopt;  // a drive, a stream or a NUL
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  if (relative.starts_with('/') || relative.starts_with('\\')) return std::nullopt;
  return parts;
}

// Reads the index straight into PackIndex while the parser walks the text: no document is built,
// so memory follows the names and addresses kept, not the size of the text (a parsed 64 MiB index
// once cost 1.3 GB). Members other than the named ones are skipped; a named member given twice,
// a wrong type or nesting beyond STRICT_JSON_MAX_DEPTH refuses the index.
class IndexReader : public nlohmann::json_sax<json> {
 public:
  explicit IndexReader(PackIndex& out) : out_(out) {}

  bool null() override { return scalar(Value::Other); }
  bool boolean(bool) override { return scalar(Value::Other); }
  bool number_integer(number_integer_t v) override {
    // "-0" is read as a signed zero; every other negative size is refused.
    return scalar(v == 0 ? Value::Size : Value::Other, 0);
  }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Size, v); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
  bool string(string_t& v) override { return scalar(Value::Text, 0, &v); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.kind == Kind::Skipped) return true;
    key_ = std::move(name);
    if (frame.kind == Kind::Hashes) return true;  // later hash values replace earlier ones
    Slot slot = slot_for(frame.kind, key_);
    if (slot == Slot::Ignored) return true;
    auto bit = 1u << static_cast<unsigned>(slot);
    if (frame.seen & bit) return false;  // a named member given twice
    frame.seen |= bit;
    pending_ = slot;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Root, Files, File, Hashes, Downloads, Skipped };
  enum class Slot : unsigned { Ignored, VersionId, Files, Path, Hashes, Downloads, FileSize };
  enum class Value { Text, Size, Other };
  struct Frame {
    Kind kind;
    unsigned seen = 0;
  };

  static Slot slot_for(Kind kind, std::string_view name) {
    if (kind == Kind::Root) {
      if (name == "versionId") return Slot::VersionId;
      if (name == "files") return Slot::Files;
    } else if (kind == Kind::File) {
      if (name == "path") return Slot::Path;
      if (name == "hashes") return Slot::Hashes;
      if (name == "downloads") return Slot::Downloads;
      if (name == "fileSize") return Slot::FileSize;
    }
    return Slot::Ignored;
  }

  // What the next value belongs to, taken once.
  Slot take_pending() { return std::exchange(pending_, Slot::Ignored); }

  bool scalar(Value value, std::uint64_t number = 0, std::string* text = nullptr) {
    if (frames_.empty()) return false;  // the index is an object
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case Kind::Skipped:
        return true;
      case Kind::Files:
        return false;  // every file is an object
      case Kind::Downloads:
        if (value != Value::Text) return false;
        out_.files.back().downloads.push_back(std::move(*text));
        return true;
      case Kind::Hashes:
        if (value == Value::Text) {
          out_.files.back().hashes[key_] = std::move(*text);
          not_text_.erase(key_);
        } else {
          not_text_.insert(key_);
        }
        return true;
      case Kind::Root:
      case Kind::File:
        break;
    }
    switch (take_pending()) {
      case Slot::Ignored:
        return true;
      case Slot::VersionId:
        if (value != Value::Text) return false;
        out_.version_id = std::move(*text);
        return true;
      case Slot::Path:
        if (value != Value::Text) return false;
        out_.files.back().path = std::move(*text);
        return true;
      case Slot::FileSize:
        if (value != Value::Size) return false;
        out_.files.back().file_size = number;
        return true;
      case Slot::Files:
      case Slot::Hashes:
      case Slot::Downloads:
        return false;  // a container was wanted
    }
    return false;
  }

  bool open(bool object) {
    if (frames_.size() >= common::STRICT_JSON_MAX_DEPTH) return false;
    if (frames_.empty()) {
      if (!object) return false;
      frames_.push_back({Kind::Root});
      return true;
    }
    Frame& frame = frames_.back();
    Kind next = Kind::Skipped;
    switch (frame.kind) {
      case Kind::Skipped:
        break;
      case Kind::Files:
        if (!object) return false;
        out_.files.emplace_back();
        next = Kind::File;
        break;
      case Kind::Downloads:
        return false;
      case Kind::Hashes:
        not_text_.insert(key_);
        break;
      case Kind::Root:
      case Kind::File:
        switch (take_pending()) {
          case Slot::Ignored:
            break;
          case Slot::Files:
            if (object) return false;
            next = Kind::Files;
            break;
          case Slot::Hashes:
            if (!object) return false;
            not_text_.clear();
            next = Kind::Hashes;
            break;
          case Slot::Downloads:
            if (object) return false;
            next = Kind::Downloads;
            break;
          default:
            return false;  // a text or a number was wanted
        }
        break;
    }
    frames_.push_back({next});
    return true;
  }

  bool close() {
    Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.kind == Kind::Root) return (frame.seen & (1u << static_cast<unsigned>(Slot::VersionId))) != 0;
    if (frame.kind == Kind::File) return (frame.seen & (1u << static_cast<unsigned>(Slot::Path))) != 0;
    if (frame.kind == Kind::Hashes) return not_text_.empty();
    return true;
  }

  PackIndex& out_;
  std::vector<Frame> frames_;
  std::string key_;
  Slot pending_ = Slot::Ignored;
  // Hash names whose last value is not a text.
  std::set<std::string> not_text_;
};

}  // namespace

Result<std::vector<std::string>> pack_path_parts(std::string_view relative) {
  auto parts = accepted_parts(relative);
  if (!parts) return fail(std::string(INVALID_PACK_PATH_TEXT));
  return std::vector<std::string>(parts->begin(), parts->end());
}

std::string file_system_key(std::string_view name) {
  std::string key(name);
#ifdef _WIN32
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return key;
}

Result<std::string> resolve_pack_path(std::string_view relative) {
  auto parts = accepted_parts(relative);
  if (!parts) return fail(std::string(INVALID_PACK_PATH_TEXT));
  std::string joined;
  for (std::string_view part : *parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

Result<fs::path> join_folding_dots(const fs::path& base, std::string_view relative) {
  auto parts = accepted_parts(relative);
  if (!parts) return fail(std::string(INVALID_PACK_PATH_TEXT));
  fs::path joined = base;
  for (std::string_view part : *parts) joined /= os::path_from_utf8(part);
  return joined;
}

Result<PackIndex> parse_pack_index(std::string_view text) {
  auto invalid = [] { return fail(std::string(INVALID_PACK_INDEX_TEXT)); };
  PackIndex index;
  IndexReader reader(index);
  if (!common::sax_parse_strict(text, reader)) return invalid();
  // Two files with one target would race on one staging file and leave whichever came last.
  std::set<std::string> targets;
  for (const PackFile& file : index.files) {
    auto target = resolve_pack_path(file.path);
    if (target && !targets.insert(*target).second) return invalid();
  }
  return index;
}

Result<PackIndex> read_mrpack_index_blocking(const fs::path& archive) {
  auto reader = archive::ZipReader::open(archive);
  if (!reader) return fail(reader.error());
  auto index = reader->find(PACK_INDEX_ENTRY);
  if (!index) return fail(std::string(INVALID_PACK_INDEX_TEXT));
  auto text = reader->read_entry(*index, MAX_INDEX_BYTES);
  if (!text) return fail(std::string(INVALID_PACK_INDEX_TEXT));
  return parse_pack_index(*text);
}

}  // namespace orlune::client
