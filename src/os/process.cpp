/*
 * Moves a child's handles between ChildProcess objects, and runs a child to its end while
 * collecting both of its outputs in memory.
 */
#include "os/process.hpp"

namespace orlune::os {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), process_(other.process_), out_(other.out_), err_(other.err_), reaped_(other.reaped_) {
  // The source is left with no pid and -1 handles, so its release closes nothing and reaps
  // nothing.
  other.pid_ = -1;
  other.process_ = other.out_ = other.err_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The handles held now are let go first, as on destruction, before the other's are taken.
    release();
    pid_ = other.pid_;
    process_ = other.process_;
    out_ = other.out_;
    err_ = other.err_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
    other.process_ = other.out_ = other.err_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

Result<ProcessOutput> run_process(const ProcessSpec& command, std::stop_token stop) {
  auto child = start_process(command);
  if (!child) return fail(child.error());
  ProcessOutput output;
  // Both sinks append into the result while wait drains the pipes together, so neither pipe can
  // fill and stall the child.
  auto status = child->wait([&](std::string_view bytes) { output.out.append(bytes); },
                            [&](std::string_view bytes) { output.err.append(bytes); }, stop);
  if (!status) return fail(status.error());
  output.status = *status;
  return output;
}

}  // namespace orlune::os
