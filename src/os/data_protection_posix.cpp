#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>

#include "crypto/crypto.hpp"
#include "os/data_protection.hpp"
#include "os/fd.hpp"
#include "os/os.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

namespace {

// Blob: magic, 12-byte nonce, AES-256-GCM ciphertext and tag. The magic is bound in as associated data.
constexpr std::string_view MAGIC = "ORDP\x01";
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;

// Our key folder: created 0700; refused when it is a link, not ours, or open to others.
bool ensure_private_dir(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir.parent_path(), error);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// The key, when a sound one exists: a regular file of ours, 32 bytes, readable by nobody else.
std::optional<crypto::Bytes> read_key(const fs::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return std::nullopt;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0077) != 0 || info.st_size != static_cast<off_t>(KEY_SIZE)) {
    return std::nullopt;
  }
  crypto::Bytes key(KEY_SIZE);
  auto got = read_all(in, std::span(reinterpret_cast<char*>(key.data()), key.size()));
  if (!got || *got != KEY_SIZE) return std::nullopt;
  return key;
}

// Makes a key when none exists; two processes racing agree on the first one linked in place.
std::optional<crypto::Bytes> create_key(const fs::path& file) {
  crypto::Bytes fresh = crypto::random_bytes(KEY_SIZE);
  fs::path temp = file;
  temp += fmt::format(".{}-{}.tmp", ::getpid(), crypto::to_hex(crypto::random_bytes(6)));
  {
    auto out = create_new_file(temp, 0600, false);
    if (!out) return std::nullopt;
    bool ok = !write_all(*out, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size())) &&
              !sync_to_disk(*out);
    if (!ok) {
      ::unlink(temp.c_str());
      return std::nullopt;
    }
  }
  int linked = ::link(temp.c_str(), file.c_str());
  int link_error = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_error != EEXIST) return std::nullopt;
  return read_key(file);
}

std::optional<crypto::Bytes> load_key(bool create) {
  auto file = data_protection_key_file();
  if (!file || !ensure_private_dir(file->parent_path())) return std::nullopt;
  if (auto key = read_key(*file)) return key;
  if (!create || fs::exists(fs::symlink_status(*file))) return std::nullopt;
  return create_key(*file);
}

}  // namespace

std::optional<fs::path> data_protection_key_file() {
  auto base = local_app_data_dir();
  if (!base) return std::nullopt;
  return *base / "orlune-launcher-keys" / "data-protection.key";
}

std::optional<std::string> dpapi(std::string_view bytes, bool protect) {
  try {
    if (protect) {
      auto key = load_key(true);
      if (!key) return std::nullopt;
      crypto::Bytes nonce = crypto::random_bytes(NONCE_SIZE);
      crypto::Bytes sealed = crypto::aes256_gcm_seal(*key, nonce, MAGIC, bytes);
      std::string blob(MAGIC);
      blob.append(nonce.begin(), nonce.end());
      blob.append(sealed.begin(), sealed.end());
      return blob;
    }
    if (bytes.size() < MAGIC.size() + NONCE_SIZE || !bytes.starts_with(MAGIC)) return std::nullopt;
    auto key = load_key(false);
    if (!key) return std::nullopt;
    crypto::Bytes nonce(bytes.begin() + MAGIC.size(), bytes.begin() + MAGIC.size() + NONCE_SIZE);
    return crypto::aes256_gcm_open(*key, nonce, MAGIC, bytes.substr(MAGIC.size() + NONCE_SIZE));
  } catch (const std::exception&) {
    return std::nullopt;  // the crypto library's failures stay here
  }
}

}  // namespace orlune::os
