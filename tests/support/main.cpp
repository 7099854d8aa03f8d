// Test main: every test runs in a fresh sandbox of folders and environment (see guards.hpp) and
// ends with every seam back at its production value.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/seam.hpp"
#include "os/os.hpp"
#include "os/system_proxy.hpp"
#include "support/guards.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  std::unique_ptr<TempDir> root;
  std::vector<std::unique_ptr<EnvGuard>> env;
  std::unique_ptr<CwdGuard> cwd;
};

Sandbox* CURRENT = nullptr;
fs::path SANDBOX_BASE;

class SandboxListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    auto box = new Sandbox();
    {
      std::vector<std::unique_ptr<EnvGuard>> at_base;
      for (const std::string& name : temp_variables())
        at_base.push_back(std::make_unique<EnvGuard>(name, os::path_to_utf8(SANDBOX_BASE)));
      box->root = std::make_unique<TempDir>();
    }
    const fs::path& root = box->root->path();
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "cwd");
    auto set = [&](const char* name, const fs::path& value) {
      box->env.push_back(std::make_unique<EnvGuard>(name, os::path_to_utf8(value)));
    };
    set("ORLUNE_USER_DATA", root / "user-data");
    set("HOME", root / "home");
    set("XDG_DATA_HOME", root / "home" / ".local" / "share");
    set("XDG_CACHE_HOME", root / "home" / ".cache");
    set("XDG_CONFIG_HOME", root / "home" / ".config");
    set("XDG_RUNTIME_DIR", root / "tmp");
    for (const std::string& name : temp_variables()) set(name.c_str(), root / "tmp");
    // Nor may the environment's proxy variables send a request anywhere but to the test's peer.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      box->env.push_back(std::make_unique<EnvGuard>(name, std::nullopt));
    }
    box->cwd = std::make_unique<CwdGuard>(root / "cwd");
    CURRENT = box;
    set_sandbox_root(root);
    // The machine's own proxy settings never route a test's request (nor start a detection on the
    // network); the proxy tests put the system's lookup back where they need it.
    os::set_system_proxy_for_test(os::SystemProxyLookup{});
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    // Every stand-in a test put in force ends with it.
    common::SeamBase::reset_all();
    Sandbox* box = CURRENT;
    CURRENT = nullptr;
    set_sandbox_root(std::nullopt);
    if (box == nullptr) return;
    box->cwd.reset();
    while (!box->env.empty()) box->env.pop_back();  // restore in reverse order
    delete box;
  }
};

}  // namespace

}  // namespace orlune::test

int main(int argc, char** argv) {
#ifdef _WIN32
  // The C runtime buffers a piped stdout whole: a program that dies would lose what it printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  // The system's temporary folder; on Windows one with a drive letter.
  orlune::test::SANDBOX_BASE = orlune::os::temp_dir();
  ::testing::UnitTest::GetInstance()->listeners().Append(new orlune::test::SandboxListener());
  return RUN_ALL_TESTS();
}
