#include "net/digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orlune::net {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<crypto::Bytes> digest_file_blocking(crypto::DigestAlgorithm algorithm,
                                                  const std::filesystem::path& file) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::nullopt;
  struct stat info {};
  // A folder opens fine on POSIX but is no file to hash.
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  crypto::Digest digest(algorithm);
  std::vector<std::uint8_t> buffer(DIGEST_BLOCK_SIZE);
  while (true) {
    ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return digest.finish();
}

std::optional<crypto::Bytes> sha1_file_blocking(const std::filesystem::path& file) {
  return digest_file_blocking(crypto::DigestAlgorithm::Sha1, file);
}

std::optional<crypto::Bytes> sha256_file_blocking(const std::filesystem::path& file) {
  return digest_file_blocking(crypto::DigestAlgorithm::Sha256, file);
}

std::optional<crypto::Bytes> sha512_file_blocking(const std::filesystem::path& file) {
  return digest_file_blocking(crypto::DigestAlgorithm::Sha512, file);
}

std::optional<std::string> sha1_file(const std::filesystem::path& file) {
  auto bytes = sha1_file_blocking(file);
  if (!bytes) return std::nullopt;
  return crypto::to_hex(*bytes);
}

std::optional<std::string> sha256_file(const std::filesystem::path& file) {
  auto bytes = sha256_file_blocking(file);
  if (!bytes) return std::nullopt;
  return crypto::to_hex(*bytes);
}

std::optional<std::string> sha512_file_base64(const std::filesystem::path& file) {
  auto bytes = sha512_file_blocking(file);
  if (!bytes) return std::nullopt;
  return crypto::to_base64(*bytes);
}

bool verify_file_sha1(const std::filesystem::path& file, std::string_view expected_hex) {
  auto actual = sha1_file(file);
  return actual && ascii_iequals(*actual, expected_hex);
}

}  // namespace orlune::net
