// The host's retired user-mode instructions on this thread, where the machine lets a process count them (a virtual
// machine often does not: ok() is then false, and a benchmark gives no figure).
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

class HostInstructions {
 public:
  // Counting from here on when `counting`, else from start().
  explicit HostInstructions(bool counting = false) {
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = counting ? 0 : 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    fd_ = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
  }
  ~HostInstructions() {
    if (fd_ >= 0) close(fd_);
  }
  HostInstructions(const HostInstructions&) = delete;
  HostInstructions& operator=(const HostInstructions&) = delete;
  bool ok() const { return fd_ >= 0; }
  void start() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  void stop() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  }
  // The count so far; 0 when there is no counter.
  uint64_t read() const {
    uint64_t v = 0;
    return fd_ >= 0 && ::read(fd_, &v, sizeof v) == ssize_t(sizeof v) ? v : 0;
  }

 private:
  int fd_ = -1;
};
