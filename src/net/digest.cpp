#include "net/digest.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>

#include "common/ascii.hpp"
#include "os/fd.hpp"

namespace orlune::net {

namespace {

// Read buffers are kept between files: thousands of small files would otherwise cost a fresh,
// cleared megabyte each. A thread reads into the buffer it used last, so the kernel copies into
// lines of its own core's caches, not into ones another core wrote for the file before. Hashing
// threads come and go with each batch, so a buffer is held only while a file is read, never by a
// thread: a new thread takes up one that an ended thread left, and none is lost with it. As many
// as hash at once are made, at most this many kept.
constexpr std::size_t KEPT_BUFFERS = 16;
constexpr std::size_t NO_SLOT = KEPT_BUFFERS;

// A line of its own, so that threads taking their own slots never write each other's lines.
struct alignas(64) KeptBuffer {
  std::atomic<bool> taken{false};
  // Read and replaced only by the thread that took the slot.
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Never destroyed: a detached worker may still hash while the process exits.
KeptBuffer* kept_buffers() {
  static KeptBuffer* const KEPT = new KeptBuffer[KEPT_BUFFERS];
  return KEPT;
}

// The slot this thread took last. A plain index, no destructor: a thread_local with one can
// outlive MinGW's emulated TLS.
thread_local std::size_t LAST_SLOT = NO_SLOT;

bool try_take(KeptBuffer& slot) {
  return !slot.taken.load(std::memory_order_relaxed) && !slot.taken.exchange(true, std::memory_order_acquire);
}

// Gives the slot back, also when making its buffer failed.
struct HeldSlot {
  KeptBuffer* slot = nullptr;
  ~HeldSlot() {
    if (slot != nullptr) slot->taken.store(false, std::memory_order_release);
  }
};

// `size` bytes to read into: the kept buffer this thread used last when it is free, else any free
// one, grown when too small; one of its own for a hash beyond the kept ones.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::size_t size) : size_(size) {
    KeptBuffer* kept = kept_buffers();
    if (LAST_SLOT != NO_SLOT && try_take(kept[LAST_SLOT])) held_.slot = &kept[LAST_SLOT];
    for (std::size_t i = 0; held_.slot == nullptr && i < KEPT_BUFFERS; ++i) {
      if (try_take(kept[i])) {
        held_.slot = &kept[i];
        LAST_SLOT = i;
      }
    }
    // Not value-initialised: every byte used is read into first.
    if (held_.slot == nullptr) {
      own_.reset(new char[size]);
    } else if (held_.slot->size < size) {
      held_.slot->bytes.reset();
      held_.slot->size = 0;
      held_.slot->bytes.reset(new char[size]);
      held_.slot->size = size;
    }
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::span<char> span() const {
    return {held_.slot != nullptr ? held_.slot->bytes.get() : own_.get(), size_};
  }

 private:
  std::size_t size_;
  HeldSlot held_;
  std::unique_ptr<char[]> own_;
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
  ReadBuffer read_buffer(
      static_cast<std::size_t>(std::clamp<std::uint64_t>(info->size, 1, DIGEST_BLOCK_SIZE)));
  const std::span<char> buffer = read_buffer.span();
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
