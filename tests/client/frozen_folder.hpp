// A folder in which no entry can be created, replaced or removed, even by root, so that tests can
// make a whole-file write fail while reads still work.
#pragma once
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace orlune::test {

class FrozenFolder {
 public:
  explicit FrozenFolder(const std::filesystem::path& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      std::error_code error;
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove, error);
      mode_ = !error;
      return;
    }
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }

  ~FrozenFolder() {
    if (mode_) {
      std::error_code error;
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, error);
    }
    if (immutable_) {
      int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
  }

  FrozenFolder(const FrozenFolder&) = delete;
  FrozenFolder& operator=(const FrozenFolder&) = delete;

  // False when this file system or user cannot freeze a folder; the test should then be skipped.
  bool frozen() const { return mode_ || immutable_; }

 private:
  std::filesystem::path dir_;
  bool mode_ = false;
  bool immutable_ = false;
};

}  // namespace orlune::test
