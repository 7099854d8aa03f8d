// File digests read in 1 MiB blocks. Blocking: run them on a worker thread.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "crypto/crypto.hpp"

namespace orlune::net {

// Bytes read per block.
inline constexpr std::size_t DIGEST_BLOCK_SIZE = 1024 * 1024;

// How a source writes a digest.
enum class DigestForm { Hex, Base64 };

// The digest a file must have, as its source gives it.
struct ExpectedDigest {
  crypto::DigestAlgorithm algorithm = crypto::DigestAlgorithm::Sha1;
  std::string text;
  // Hex ignores ASCII case; Base64 is compared exactly, padding included. Nothing is trimmed.
  DigestForm form = DigestForm::Hex;
};

// Whether digest bytes are the expected ones.
bool digest_matches(const ExpectedDigest& expected, const crypto::Bytes& bytes);

// The digest bytes of a regular file; nullopt when it is missing, a folder or unreadable, or when a
// stop is requested before the last block. The read buffer is one kept from an earlier file, the one
// this thread used last where it can (never one made and cleared per file), made no larger than a
// file needs.
std::optional<crypto::Bytes> digest_file_blocking(crypto::DigestAlgorithm algorithm,
                                                  const std::filesystem::path& file,
                                                  std::stop_token stop = {});

// The 20 SHA-1 bytes of a file, or nullopt.
std::optional<crypto::Bytes> sha1_file_blocking(const std::filesystem::path& file);

// The 32 SHA-256 bytes of a file, or nullopt.
std::optional<crypto::Bytes> sha256_file_blocking(const std::filesystem::path& file);

// The 64 SHA-512 bytes of a file, or nullopt.
std::optional<crypto::Bytes> sha512_file_blocking(const std::filesystem::path& file);

// Lower-case hex SHA-1 of a file; nullopt when it cannot be read.
std::optional<std::string> sha1_file(const std::filesystem::path& file);

// Lower-case hex SHA-256 of a file; nullopt when it cannot be read.
std::optional<std::string> sha256_file(const std::filesystem::path& file);

// Padded standard Base64 SHA-512 of a file (88 characters); nullopt when it cannot be read.
std::optional<std::string> sha512_file_base64(const std::filesystem::path& file);

// Reads the file and compares its digest; a missing or unreadable file never matches, nor one whose
// reading a stop request ended.
bool verify_file(const std::filesystem::path& file, const ExpectedDigest& expected,
                 std::stop_token stop = {});

// verify_file with a SHA-1 in hex: ASCII case is ignored, nothing is trimmed.
bool verify_file_sha1(const std::filesystem::path& file, std::string_view expected_hex,
                      std::stop_token stop = {});

}  // namespace orlune::net
