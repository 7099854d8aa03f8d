#include "client/prune.hpp"

#include <set>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "client/pack_index.hpp"
#include "common/utf8.hpp"
#include "os/file_system.hpp"

namespace orlune::client {

namespace fs = std::filesystem;

namespace {

// The file names in `mods` that the installed files keep, as the file system compares them.
std::set<std::string> keep_set(const std::vector<ManagedFile>& installed) {
  std::set<std::string> keep;
  for (const ManagedFile& file : installed) {
    if (file.path.starts_with("mods/"))
      keep.insert(file_system_key(file.path.substr(file.path.rfind('/') + 1)));
    // A spelling such as "./mods/a.jar" or "mods\a.jar" installs the same file, which must stay.
    auto resolved = resolve_pack_path(file.path);
    if (resolved && resolved->starts_with("mods/") && resolved->find('/', 5) == std::string::npos) {
      keep.insert(file_system_key(resolved->substr(5)));
    }
  }
  return keep;
}

bool is_pack_mod(const std::string& name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  text.toLower(icu::Locale::getRoot());
  std::string lower;
  text.toUTF8String(lower);
  if (!lower.ends_with(".jar")) return false;
  for (std::string_view prefix : PACK_MOD_PREFIXES) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

void prune_stale_pack_mods(const fs::path& install_dir, const std::vector<ManagedFile>& installed) {
  std::set<std::string> keep = keep_set(installed);
  std::error_code error;
  fs::directory_iterator it(install_dir / "mods", error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    std::error_code type_error;
    fs::file_status status = it->symlink_status(type_error);
    if (type_error || !fs::is_regular_file(status)) continue;
    std::string name = common::to_valid_utf8(it->path().filename().string());
    if (!is_pack_mod(name) || keep.contains(file_system_key(name))) continue;
    (void)os::remove_file(it->path());  // waits a little for a holder; a failure is ignored
  }
}

}  // namespace orlune::client
