#include "support/frozen_folder.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: aclapi.h needs its definitions.
#include <aclapi.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <fstream>

#include "support/wine.hpp"

namespace orlune::test {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// Whether a new entry can still be made in the folder.
bool still_writable(const fs::path& dir) {
  fs::path probe = dir / ".frozen-probe";
  bool made = static_cast<bool>(std::ofstream(probe));
  std::error_code ignored;
  if (made) fs::remove(probe, ignored);
  return made;
}

// A denying entry for everyone, inherited by what lies inside: no entry is added, and none is
// deleted or replaced. Gives the folder's access list as it was, empty when nothing was changed.
std::vector<char> deny_changes(const fs::path& dir) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL old_list = nullptr;
  if (::GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &old_list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<char> saved(static_cast<char*>(descriptor),
                          static_cast<char*>(descriptor) + ::GetSecurityDescriptorLength(descriptor));
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions =
      FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | FILE_WRITE_DATA | FILE_APPEND_DATA;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  wchar_t everyone[] = L"EVERYONE";
  deny.Trustee.ptstrName = everyone;
  PACL new_list = nullptr;
  bool applied =
      ::SetEntriesInAclW(1, &deny, old_list, &new_list) == ERROR_SUCCESS &&
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, new_list, nullptr) == ERROR_SUCCESS;
  ::LocalFree(new_list);
  ::LocalFree(descriptor);
  return applied ? saved : std::vector<char>{};
}

}  // namespace

FrozenFolder::FrozenFolder(const fs::path& dir) : dir_(dir), saved_security_(deny_changes(dir)) {
  frozen_ = !saved_security_.empty() && !still_writable(dir_);
  why_not_ =
      under_wine() ? "Wine: access control lists are not enforced" : "cannot deny changes to a folder here";
  std::error_code error;
  for (auto it = fs::directory_iterator(dir_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    HANDLE held = ::CreateFileW(it->path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE) held_.push_back(held);
  }
  if (!held_.empty()) frozen_ = true;
}

FrozenFolder::~FrozenFolder() {
  for (void* held : held_) ::CloseHandle(held);
  if (saved_security_.empty()) return;
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(saved_security_.data());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL old_list = nullptr;
  if (::GetSecurityDescriptorDacl(descriptor, &present, &old_list, &defaulted)) {
    ::SetNamedSecurityInfoW(const_cast<wchar_t*>(dir_.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, present ? old_list : nullptr, nullptr);
  }
}

#else

}  // namespace

// Without write permission for a user; root needs the immutable flag of the file system.
FrozenFolder::FrozenFolder(const fs::path& dir) : dir_(dir) {
  why_not_ = "cannot make a folder read-only here";
  if (::geteuid() != 0) {
    std::error_code error;
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove, error);
    mode_ = !error;
  } else if (int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  frozen_ = mode_ || immutable_;
}

FrozenFolder::~FrozenFolder() {
  if (mode_) {
    std::error_code error;
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add, error);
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

#endif

}  // namespace orlune::test
