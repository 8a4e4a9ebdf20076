// Tokens that are no plain decimal, where the C++ library reads doubles
// with from_chars: it reads most of them, much faster than readNumber.
#include <charconv>

#include "geom/obj_tokens.h"

double parseDouble(const char* begin, const char* end) {
  const char* p = begin + (*begin == '-');
  if (p < end && (isDigit(*p) || *p == '.')) {
    double value;
    std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && (r.ptr == end || (*r.ptr != 'x' && *r.ptr != 'X'))) return value;
  }
  return readNumber(begin, end);
}
