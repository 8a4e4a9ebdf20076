// Files of given text for the reader's tests, and the text of a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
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

// The bytes of the file at path; "" when it cannot be read.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
