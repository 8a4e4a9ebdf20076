// Doubles written by the C++ library's to_chars (fit/format_double.h).
#include <charconv>

#include "fit/format_double.h"

char* writeShortest(char* out, double x, bool scientific) {
  return scientific ? std::to_chars(out, out + 32, x, std::chars_format::scientific).ptr
                    : std::to_chars(out, out + 32, x).ptr;
}
