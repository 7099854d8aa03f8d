#include "net/digest.hpp"

#include <vector>

#include "common/ascii.hpp"
#include "os/fd.hpp"

namespace orlune::net {

std::optional<crypto::Bytes> digest_file_blocking(crypto::DigestAlgorithm algorithm,
                                                  const std::filesystem::path& file, std::stop_token stop) {
  auto in = os::open_for_reading(file);
  if (!in) return std::nullopt;
  // A folder opens fine on POSIX but is no file to hash.
  auto info = os::info_of(*in);
  if (!info || info->kind != os::FileKind::Regular) return std::nullopt;
  os::advise_sequential(*in);
  crypto::Digest digest(algorithm);
  std::vector<char> buffer(DIGEST_BLOCK_SIZE);
  while (true) {
    // A large file takes seconds: a closing window must not wait for it.
    if (stop.stop_requested()) return std::nullopt;
    auto got = os::read_all(*in, buffer);
    if (!got) return std::nullopt;
    digest.update(buffer.data(), *got);
    if (*got < buffer.size()) break;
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

bool verify_file_sha1(const std::filesystem::path& file, std::string_view expected_hex,
                      std::stop_token stop) {
  auto bytes = digest_file_blocking(crypto::DigestAlgorithm::Sha1, file, stop);
  return bytes && common::ascii_iequals(crypto::to_hex(*bytes), expected_hex);
}

}  // namespace orlune::net
