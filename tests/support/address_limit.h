// An address-space limit (ulimit -v) or a data limit (ulimit -d) set by a
// test process on itself, as room beyond what the process already holds.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

// The data this process holds now (its heap and its private writable
// mappings, which a data limit counts), in bytes.
inline rlim_t dataInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word;)
    if (word == "VmData:") {
      rlim_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes << 10;
    }
  return 0;
}

// Leaves this process room bytes of data more than it holds now.
inline void limitDataToRoom(rlim_t room) {
  rlimit limit{dataInUse() + room, RLIM_INFINITY};
  setrlimit(RLIMIT_DATA, &limit);
}
