// Mojang's hosts and the maker's loader bootstrap as fakes, for tests that install the platform:
// the version manifest (the wanted entry between decoys), the Minecraft 1.21.1 version document
// with its asset index, one asset, the client jar and one library, the loader's version document
// with one library, and the bootstrap archive holding the loader installer.
#pragma once
#include <filesystem>
#include <string>

#include "support/fake_java.hpp"
#include "support/fake_server.hpp"

namespace orlune::test {

inline constexpr const char* PLATFORM_MANIFEST_PATH = "/mc/game/version_manifest_v2.json";
inline constexpr const char* BOOTSTRAP_PATH = "/launcher/platform/neoforge-bootstrap-21.1.249.zip";
inline constexpr const char* LOADER_INSTALLER =
    "net/neoforged/neoforge/21.1.249/neoforge-21.1.249-installer.jar";
inline constexpr const char* LOADER_VERSION_FILE = "versions/neoforge-21.1.249/neoforge-21.1.249.json";
// Below the libraries folder: the loader library that names no address, laid by the loader's install.
inline constexpr const char* LOADER_MADE_LIBRARY =
    "net/neoforged/neoforge/21.1.249/neoforge-21.1.249-client.jar";

struct ServedPlatform {
  std::string game_json;    // the Minecraft version document as served
  std::string loader_json;  // the loader's version document, which the installer writes
  std::string bootstrap;    // the bytes of the bootstrap archive

  // A fake java script that plays the loader installer: it writes the loader's version document
  // into the install folder it runs in.
  FakeJavaScript installer_script() const;
};

// Routes Mojang's files on `mojang` and the bootstrap archive on `maker` (built in `fixtures`), and
// points the version manifest, the asset objects and the bootstrap digest of the endpoints at them.
// The launcher host itself stays the caller's.
ServedPlatform serve_platform(FakeServer& mojang, FakeServer& maker, const std::filesystem::path& fixtures);

}  // namespace orlune::test
