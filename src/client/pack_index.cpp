#include "client/pack_index.hpp"

#include <set>

#include "archive/zip_reader.hpp"
#include "client/strict_json.hpp"
#include "common/safe_path.hpp"

namespace orlune::client {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An index beyond this is refused rather than read into memory.
constexpr std::size_t MAX_INDEX_BYTES = std::size_t{64} << 20;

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

bool is_string_map(const json& value, std::map<std::string, std::string>& out) {
  if (!value.is_object()) return false;
  for (auto& [key, item] : value.items()) {
    if (!item.is_string()) return false;
    out[key] = item.get<std::string>();
  }
  return true;
}

std::optional<PackFile> pack_file_from(const StrictJson& doc, const json& value) {
  if (!value.is_object()) return std::nullopt;
  for (auto key : {"path", "hashes", "downloads", "fileSize"}) {
    if (doc.has_repeated(value, key)) return std::nullopt;
  }
  PackFile file;
  auto path = value.find("path");
  if (path == value.end() || !path->is_string()) return std::nullopt;
  file.path = path->get<std::string>();
  if (auto hashes = value.find("hashes"); hashes != value.end()) {
    if (!is_string_map(*hashes, file.hashes)) return std::nullopt;
  }
  if (auto downloads = value.find("downloads"); downloads != value.end()) {
    if (!downloads->is_array()) return std::nullopt;
    for (const json& address : *downloads) {
      if (!address.is_string()) return std::nullopt;
      file.downloads.push_back(address.get<std::string>());
    }
  }
  if (auto size = value.find("fileSize"); size != value.end()) {
    if (size->is_number_unsigned()) {
      file.file_size = size->get<std::uint64_t>();
    } else if (size->is_number_integer() && size->get<std::int64_t>() == 0) {
      file.file_size = 0;  // "-0"
    } else {
      return std::nullopt;
    }
  }
  return file;
}

}  // namespace

Result<std::vector<std::string>> pack_path_parts(std::string_view relative) {
  auto parts = accepted_parts(relative);
  if (!parts) return fail(std::string(INVALID_PACK_PATH_TEXT));
  return std::vector<std::string>(parts->begin(), parts->end());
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

Result<fs::path> safe_join(const fs::path& base, std::string_view relative) {
  auto parts = accepted_parts(relative);
  if (!parts) return fail(std::string(INVALID_PACK_PATH_TEXT));
  fs::path joined = base;
  for (std::string_view part : *parts) joined /= common::utf8_path(part);
  return joined;
}

Result<PackIndex> parse_pack_index(std::string_view text) {
  auto invalid = [] { return fail(std::string(INVALID_PACK_INDEX_TEXT)); };
  auto doc = parse_strict_json(text);
  if (!doc || !doc->value.is_object()) return invalid();
  const json& root = doc->value;
  if (doc->has_repeated(root, "versionId") || doc->has_repeated(root, "files")) return invalid();
  PackIndex index;
  auto version = root.find("versionId");
  if (version == root.end() || !version->is_string()) return invalid();
  index.version_id = version->get<std::string>();
  if (auto files = root.find("files"); files != root.end()) {
    if (!files->is_array()) return invalid();
    for (const json& element : *files) {
      auto file = pack_file_from(*doc, element);
      if (!file) return invalid();
      index.files.push_back(std::move(*file));
    }
  }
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
