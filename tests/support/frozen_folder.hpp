// A folder in which no entry can be created, replaced or removed, even by root, so that tests can
// make a whole-file write fail while reads still work. On Windows its files are also held open
// for reading only, which stops their replacement and removal even where the denying access list
// is not enforced (Wine); new entries can then still be made.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orlune::test {

class FrozenFolder {
 public:
  explicit FrozenFolder(const std::filesystem::path& dir);
  ~FrozenFolder();
  FrozenFolder(const FrozenFolder&) = delete;
  FrozenFolder& operator=(const FrozenFolder&) = delete;

  // False when this file system or user cannot freeze a folder; the test should then be skipped
  // with why_not().
  bool frozen() const { return frozen_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path dir_;
  bool frozen_ = false;
  std::string why_not_;
  // How it was frozen, to thaw it the same way.
  bool mode_ = false;
  bool immutable_ = false;
  std::vector<char> saved_security_;
  std::vector<void*> held_;
};

}  // namespace orlune::test
