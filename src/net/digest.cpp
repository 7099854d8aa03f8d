#include "net/digest.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "common/ascii.hpp"
#include "os/fd.hpp"

namespace orlune::net {

namespace {

// Read buffers are kept between files: thousands of small files would otherwise cost a fresh,
// cleared megabyte each. Hashing threads come and go with each batch, so the buffers are kept
// process-wide rather than per thread (where they would be lost with every thread that ends).
// As many as hash at once are made, at most this many kept.
constexpr std::size_t KEPT_BUFFERS = 16;

struct ReadBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

struct BufferShelf {
  BufferShelf() { kept.reserve(KEPT_BUFFERS); }  // giving back never allocates
  std::mutex lock;
  std::vector<ReadBuffer> kept;
};

// Never destroyed: a detached worker may still hash while the process exits.
BufferShelf& shelf() {
  static BufferShelf* const SHELF = new BufferShelf;
  return *SHELF;
}

// A kept buffer of at least `size` bytes, given back when the hash ends.
class BorrowedBuffer {
 public:
  explicit BorrowedBuffer(std::size_t size) {
    {
      std::lock_guard guard(shelf().lock);
      auto& kept = shelf().kept;
      auto fits = std::find_if(kept.begin(), kept.end(), [&](const ReadBuffer& b) { return b.size >= size; });
      if (fits == kept.end() && !kept.empty()) fits = kept.end() - 1;  // too small: replaced below
      if (fits != kept.end()) {
        buffer_ = std::move(*fits);
        kept.erase(fits);
      }
    }
    if (buffer_.size < size) {
      // Not value-initialised: every byte used is read into first.
      buffer_ = ReadBuffer{std::unique_ptr<char[]>(new char[size]), size};
    }
  }
  ~BorrowedBuffer() {
    std::lock_guard guard(shelf().lock);
    if (shelf().kept.size() < KEPT_BUFFERS) shelf().kept.push_back(std::move(buffer_));
  }
  BorrowedBuffer(const BorrowedBuffer&) = delete;
  BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;

  std::span<char> span() const { return {buffer_.bytes.get(), buffer_.size}; }

 private:
  ReadBuffer buffer_;
};

}  // namespace

std::optional<crypto::Bytes> digest_file_blocking(crypto::DigestAlgorithm algorithm,
                                                  const std::filesystem::path& file, std::stop_token stop) {
  auto in = os::open_for_reading(file);
  if (!in) return std::nullopt;
  // A folder opens fine on POSIX but is no file to hash.
  auto info = os::info_of(*in);
  if (!info || info->kind != os::FileKind::Regular) return std::nullopt;
  os::advise_sequential(*in);
  crypto::Digest digest(algorithm);
  // A file that grows while it is read is still read to its end, block by block.
  BorrowedBuffer borrowed(
      static_cast<std::size_t>(std::clamp<std::uint64_t>(info->size, 1, DIGEST_BLOCK_SIZE)));
  const std::span<char> buffer = borrowed.span();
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

bool digest_matches(const ExpectedDigest& expected, const crypto::Bytes& bytes) {
  if (expected.form == DigestForm::Base64) return crypto::to_base64(bytes) == expected.text;
  return common::ascii_iequals(crypto::to_hex(bytes), expected.text);
}

bool verify_file(const std::filesystem::path& file, const ExpectedDigest& expected, std::stop_token stop) {
  auto bytes = digest_file_blocking(expected.algorithm, file, stop);
  return bytes && digest_matches(expected, *bytes);
}

bool verify_file_sha1(const std::filesystem::path& file, std::string_view expected_hex,
                      std::stop_token stop) {
  return verify_file(file, ExpectedDigest{crypto::DigestAlgorithm::Sha1, std::string(expected_hex)}, stop);
}

}  // namespace orlune::net
