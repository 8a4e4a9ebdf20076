// Text that the mesh generators write, gathered and handed to the stream in
// large pieces.
#pragma once

#include <ostream>
#include <string>

struct TextBuffer {
  std::ostream& out;
  std::string text;

  // Hands the text over once a megabyte has gathered.
  void flushIfFull() {
    if (text.size() >= (1 << 20)) flush();
  }
  void flush() {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
  }
};
