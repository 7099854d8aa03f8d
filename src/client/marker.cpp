/*
 * Reads, validates, writes and walks the client install marker. parse_client_marker works on a
 * strict JSON parse that can report repeated members. It refuses any repeat of the five top-level
 * members, or of path or sha1 inside a file entry, and reads absent or null members as absent.
 * client_marker_text builds the text by hand so the layout stays fixed, and write_client_marker
 * stores it with os::write_file_atomic. next_managed_file walks a file list through a position the
 * caller holds, skipping user-kept paths.
 */
#include "client/marker.hpp"

#include <algorithm>

#include "client/pack_index.hpp"
#include "common/strict_json.hpp"
#include "os/whole_file.hpp"

namespace orlune::client {

namespace fs = std::filesystem;
using common::parse_strict_json;
using common::StrictJson;
using nlohmann::json;

namespace {

// A text member: absent and null are both nullopt; false when the member has the wrong type.
bool text_member(const json& object, const char* key, std::optional<std::string>& out) {
  // An absent or null member succeeds and leaves out untouched; only a value of another type
  // fails.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// One bad element refuses the whole list. Other members of an element are ignored, and sha1 is not
// checked for hexadecimal form here.
std::optional<std::vector<ManagedFile>> files_from(const StrictJson& doc, const json& array) {
  std::vector<ManagedFile> files;
  for (const json& element : array) {
    if (!element.is_object()) return std::nullopt;
    // Repeats are asked of the strict parse result, not of the element object.
    if (doc.has_repeated(element, "path") || doc.has_repeated(element, "sha1")) return std::nullopt;
    auto path = element.find("path");
    auto sha1 = element.find("sha1");
    if (path == element.end() || !path->is_string()) return std::nullopt;
    if (sha1 == element.end() || !sha1->is_string()) return std::nullopt;
    files.push_back({path->get<std::string>(), sha1->get<std::string>()});
  }
  return files;
}

// A JSON string with the standard escapes and every other character as it is.
std::string quoted(const std::string& text) {
  // An indent of -1 gives the compact form, and ensure_ascii false keeps non-ASCII text unescaped.
  // The strict handler throws on invalid UTF-8, and client_marker_text catches that.
  return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
}

std::string nullable(const std::optional<std::string>& text) {
  // An absent value is written as null, which parse_client_marker reads back as absent.
  return text ? quoted(*text) : "null";
}

}  // namespace

std::optional<Marker> parse_client_marker(std::string_view text) {
  auto doc = parse_strict_json(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  const json& root = doc->value;
  // Only these five names are checked for repeats; other members may repeat freely.
  for (auto key : {"version", "packSha1", "sourceUrl", "files", "updatedAt"}) {
    if (doc->has_repeated(root, key)) return std::nullopt;
  }
  Marker marker;
  if (!text_member(root, "version", marker.version) || !text_member(root, "packSha1", marker.pack_sha1) ||
      !text_member(root, "sourceUrl", marker.source_url) ||
      !text_member(root, "updatedAt", marker.updated_at)) {
    return std::nullopt;
  }
  // An absent or null "files" leaves marker.files as nullopt, while [] gives an empty vector; the
  // writer keeps the two apart.
  if (auto files = root.find("files"); files != root.end() && !files->is_null()) {
    if (!files->is_array()) return std::nullopt;
    marker.files = files_from(*doc, *files);
    if (!marker.files) return std::nullopt;
  }
  return marker;
}

bool is_user_kept(std::string_view path) {
  return std::find(USER_KEPT_FILES.begin(), USER_KEPT_FILES.end(), path) != USER_KEPT_FILES.end();
}

std::optional<Marker> read_client_marker(const fs::path& install_dir) {
  // A missing or unreadable file gives nullopt, the same as an invalid marker.
  auto text = os::read_whole_file(install_dir / CLIENT_MARKER_FILE);
  if (!text) return std::nullopt;
  return parse_client_marker(*text);
}

Result<std::string> client_marker_text(const Marker& marker) {
  // quoted can throw on invalid UTF-8, so building the text is wrapped in a try block.
  try {
    std::string out = "{\n";
    out += "  \"version\": " + nullable(marker.version) + ",\n";
    out += "  \"packSha1\": " + nullable(marker.pack_sha1) + ",\n";
    out += "  \"sourceUrl\": " + nullable(marker.source_url) + ",\n";
    out += "  \"files\": ";
    // null, [] and a filled list are written differently, so the text reads back to an equal
    // Marker.
    if (!marker.files) {
      out += "null";
    } else if (marker.files->empty()) {
      out += "[]";
    } else {
      out += "[\n";
      bool first = true;
      for (const ManagedFile& file : *marker.files) {
        if (!first) out += ",\n";
        first = false;
        out += "    {\n";
        out += "      \"path\": " + quoted(file.path) + ",\n";
        out += "      \"sha1\": " + quoted(file.sha1) + "\n";
        out += "    }";
      }
      out += "\n  ]";
    }
    out += ",\n";
    out += "  \"updatedAt\": " + nullable(marker.updated_at) + "\n";
    out += "}";
    return out;
  } catch (const json::exception& error) {
    return fail(error.what());
  }
}

Result<void> write_client_marker(const fs::path& install_dir, const Marker& marker) {
  auto text = client_marker_text(marker);
  if (!text) return fail(text.error());
  // Writing starts only after the whole text is built, so a text failure writes nothing.
  return os::write_file_atomic(install_dir / CLIENT_MARKER_FILE, *text);
}

std::optional<ManagedFileStep> next_managed_file(const std::vector<ManagedFile>& files, std::size_t& position,
                                                 const fs::path& install_dir) {
  // position also moves past skipped entries. For example, with [options.txt, mods/a.jar] and
  // position 0, options.txt is skipped, mods/a.jar is returned and position becomes 2.
  while (position < files.size()) {
    const ManagedFile& file = files[position++];
    if (is_user_kept(file.path)) continue;
    // A path refused by join_folding_dots still yields a step, with the error in target, for the
    // caller to handle.
    return ManagedFileStep{join_folding_dots(install_dir, file.path), file.sha1};
  }
  return std::nullopt;
}

}  // namespace orlune::client
