/*
 * Closes owned descriptors through the system's own close call; -1 marks an Fd that owns none.
 */
#include "os/fd.hpp"

#include <cerrno>

#include "os/system_forms.hpp"

namespace orlune::os {

Fd::~Fd() {
  if (fd_ >= 0) system::close_descriptor(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) system::close_descriptor(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  // Released first, so the descriptor is never closed twice, even when closing fails.
  int fd = release();
  if (system::close_descriptor(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace orlune::os
