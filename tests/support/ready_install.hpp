// A complete, current install in the install folder in use, for tests that start the game: a runtime
// record naming a fake java, the platform marker with the Minecraft and loader version files, the
// client jar and libraries, and the client marker of the release that a fake launcher host serves.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_java.hpp"
#include "support/fake_server.hpp"

namespace orlune::test {

struct ReadyInstallOptions {
  std::string release_version = "1.9.70-addon";
  // Files of the client pack (under mods/), each of this many bytes.
  std::size_t pack_files = 3;
  std::size_t pack_file_bytes = 64;
  // The real shape of the platform's files, for benchmarks: this many more client libraries with
  // digests (each the given bytes, or 64 KiB to 1 MiB in turn when 0), asset objects of the given
  // bytes in an asset index, and, when not 0, a client jar of this size with its digest.
  std::size_t extra_libraries = 0;
  std::size_t extra_library_bytes = 0;
  std::size_t asset_objects = 0;
  std::size_t asset_bytes = 1024;
  std::size_t client_jar_bytes = 0;
};

class ReadyInstall {
 public:
  static constexpr const char* CLIENT_VERSION = "1.21.1";
  static constexpr const char* LOADER_ID = "neoforge-21.1.249";
  static constexpr const char* LOGGING_CONFIG_ID = "client-1.21.2.xml";

  // Points the launcher host at `host` (which serves the release manifest from then on) and lays
  // the install into the install folder in use.
  explicit ReadyInstall(FakeServer& host, ReadyInstallOptions options = {});

  const std::filesystem::path& install_dir() const { return install_; }
  FakeJava& java() { return *java_; }
  const std::string& release_sha1() const { return release_sha1_; }
  const std::string& release_version() const { return options_.release_version; }

  // The two version files; change them and call write_versions() again.
  nlohmann::json client_version;
  nlohmann::json loader_version;
  void write_versions() const;

  std::filesystem::path client_jar() const;
  std::filesystem::path libraries_dir() const;
  // Files of the libraries in the merged description's order (loader's first, then the client's).
  std::vector<std::filesystem::path> library_files() const;
  std::filesystem::path logging_config() const;
  std::vector<std::filesystem::path> pack_files() const;
  // Asset objects of the index, when the options ask for them.
  std::vector<std::filesystem::path> asset_files() const;

 private:
  // Writes the files that the options ask for and names them in the client version.
  void add_real_shape(nlohmann::json& client_libraries);

  ReadyInstallOptions options_;
  std::filesystem::path install_;
  std::unique_ptr<FakeJava> java_;
  std::string release_sha1_;
  std::vector<std::string> extra_libraries_;
  std::vector<std::filesystem::path> asset_files_;
};

}  // namespace orlune::test
