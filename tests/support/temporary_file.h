// Files of given text for the reader's tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

// A new file in /tmp holding text byte for byte: its path, or "" when it
// cannot be made. The caller removes it.
inline std::string temporaryFile(const std::string& text) {
  char path[] = "/tmp/varnholt-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}
