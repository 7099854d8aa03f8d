// Test main of the OS tests in the Windows build, until the test support builds there: every test
// runs in a fresh sandbox, with the temporary folder (TMP and TEMP), the user data and the current
// folder inside it, and ends with every seam back at its production value.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/seam.hpp"
#include "os/os.hpp"
#include "support/guards.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  std::unique_ptr<TempDir> root;
  std::vector<std::unique_ptr<EnvGuard>> env;
  std::unique_ptr<CwdGuard> cwd;
};

class SandboxListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    box_ = std::make_unique<Sandbox>();
    box_->root = std::make_unique<TempDir>();
    const fs::path& root = box_->root->path();
    for (const char* folder : {"home", "tmp", "cwd"}) fs::create_directories(root / folder);
    auto set = [&](const char* name, const fs::path& value) {
      box_->env.push_back(std::make_unique<EnvGuard>(name, os::path_to_utf8(value)));
    };
    set("ORLUNE_USER_DATA", root / "user-data");
    set("TMP", root / "tmp");
    set("TEMP", root / "tmp");
    box_->cwd = std::make_unique<CwdGuard>(root / "cwd");
    set_sandbox_root(root);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    // Every stand-in a test put in force ends with it.
    common::SeamBase::reset_all();
    set_sandbox_root(std::nullopt);
    if (!box_) return;
    box_->cwd.reset();
    while (!box_->env.empty()) box_->env.pop_back();  // restore in reverse order
    box_.reset();
  }

  std::unique_ptr<Sandbox> box_;
};

}  // namespace

}  // namespace orlune::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new orlune::test::SandboxListener());
  return RUN_ALL_TESTS();
}
