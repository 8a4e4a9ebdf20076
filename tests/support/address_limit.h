// An address-space limit (ulimit -v) set by a test process on itself, as
// room beyond what the process already holds.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

// The address space this process uses now, in bytes.
inline rlim_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Leaves this process room bytes of address space more than it uses now.
inline void limitAddressSpaceToRoom(rlim_t room) {
  rlimit limit{addressSpaceInUse() + room, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}
