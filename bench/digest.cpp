// Hashes one file with the launcher's digests and with `openssl dgst`, and prints the times and
// their ratio (launcher / openssl; the goal is at most 1.1).
//   bench_digest [FILE]   without FILE, a 1 GiB file of random bytes is made in $TMPDIR and removed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "net/digest.hpp"

// Declared here so that posix_spawnp below can pass this process's own environment, PATH included,
// to openssl.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using orlune::crypto::DigestAlgorithm;

// 2^30 = 1,073,741,824 bytes. It is the size of the default file and the divisor when the size is
// printed in GiB.
constexpr std::size_t GIB = std::size_t{1} << 30;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes whole blocks of DIGEST_BLOCK_SIZE random bytes until at least `size` bytes are written,
// so the file can be longer than `size` by less than one block. Returns false if the open, a write
// or the final close fails.
bool make_file(const fs::path& file, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  orlune::crypto::Bytes block = orlune::crypto::random_bytes(orlune::net::DIGEST_BLOCK_SIZE);
  for (std::size_t written = 0; written < size; written += block.size()) {
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::fclose(out);
      return false;
    }
    block[written % block.size()] ^= 0x5a;  // not one block repeated
  }
  // The close is checked because buffered data is flushed there, and a late write error shows only
  // at that point.
  return std::fclose(out) == 0;
}

// Runs `openssl dgst -<name> -r FILE` (no shell) and returns the hex digest it prints.
std::optional<std::string> openssl_digest(const char* name, const fs::path& file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end. The child closes the read end, so
  // only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string flag = fmt::format("-{}", name);
  std::vector<char*> argv = {const_cast<char*>("openssl"), const_cast<char*>("dgst"),       flag.data(),
                             const_cast<char*>("-r"),      const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  // Reads until end-of-file before waitpid, so a full pipe cannot stall the child. Nothing is read
  // if the spawn failed.
  for (ssize_t n; spawned == 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, n);
  ::close(pipe_fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A nonzero exit or a death by signal yields nullopt. The caller then compares against an empty
  // string.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  // With -r the output is "HEX *FILE", so the text up to the first space is the hex digest. If
  // there is no space, npos keeps the whole output.
  return output.substr(0, output.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path file;
  bool made = false;
  if (argc > 1) {
    file = argv[1];
  } else {
    // An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps concurrent
    // runs from sharing a file.
    const char* tmp = std::getenv("TMPDIR");
    file = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
           fmt::format("orlune-bench-{}.bin", ::getpid());
    std::fputs("making a 1 GiB file...\n", stdout);
    if (!make_file(file, GIB)) {
      std::fputs("cannot write the test file\n", stderr);
      return 1;
    }
    made = true;
  }
  std::error_code error;
  auto size = fs::file_size(file, error);
  if (error) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  // Warm the page cache so that both sides read from memory.
  (void)orlune::net::sha1_file_blocking(file);

  struct Algorithm {
    const char* label;
    const char* openssl_name;
    DigestAlgorithm algorithm;
  };
  int status = 0;
  fmt::print("file: {} ({:.2f} GiB)\n", file.string(), static_cast<double>(size) / GIB);
  fmt::print("{:<8} {:>12} {:>12} {:>8}\n", "digest", "launcher s", "openssl s", "ratio");
  for (const Algorithm& a : {Algorithm{"SHA-1", "sha1", DigestAlgorithm::Sha1},
                             Algorithm{"SHA-256", "sha256", DigestAlgorithm::Sha256},
                             Algorithm{"SHA-512", "sha512", DigestAlgorithm::Sha512}}) {
    // Starts high so that the first round's time becomes the minimum.
    double ours = 1e9;
    double theirs = 1e9;
    std::string our_hex;
    std::string their_hex;
    // Each round times the launcher and then openssl, so cache or clock effects fall on both sides
    // alike.
    for (int round = 0; round < 3; ++round) {  // best of three, alternating
      auto start = std::chrono::steady_clock::now();
      auto digest = orlune::net::digest_file_blocking(a.algorithm, file);
      ours = std::min(ours, seconds_since(start));
      our_hex = digest ? orlune::crypto::to_hex(*digest) : "";
      start = std::chrono::steady_clock::now();
      auto reference = openssl_digest(a.openssl_name, file);
      theirs = std::min(theirs, seconds_since(start));
      their_hex = reference.value_or("");
    }
    // A failed launcher digest is empty and counts as different, even when openssl also failed.
    bool same = !our_hex.empty() && our_hex == their_hex;
    // For example, 1.10 s for the launcher against 1.00 s for openssl prints a ratio of 1.100.
    fmt::print("{:<8} {:>12.3f} {:>12.3f} {:>8.3f}{}\n", a.label, ours, theirs, ours / theirs,
               same ? "" : "  DIGESTS DIFFER");
    if (!same) status = 1;
  }
  // Only a file this program made is removed. The error_code form keeps a failed removal from
  // throwing.
  if (made) fs::remove(file, error);
  return status;
}
