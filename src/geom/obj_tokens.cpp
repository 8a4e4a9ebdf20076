// The slow paths of token reading: numbers of unusual forms, keywords
// other than the common four.
#include "geom/obj_tokens.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace {

// Exact, case-sensitive matches of the whole token only.
Keyword keywordOf(const char* keyword, const char* end) {
  size_t size = static_cast<size_t>(end - keyword);
  char k0 = keyword[0], k1 = size == 2 ? keyword[1] : '\0';
  if (size == 1 && k0 == 'v') return Keyword::vertex;
  if (size == 2 && k0 == 'v' && k1 == 'n') return Keyword::normal;
  if (size == 2 && k0 == 'v' && k1 == 't') return Keyword::texcoord;
  if (size == 1 && k0 == 'f') return Keyword::face;
  if (size == 1 && (k0 == 'g' || k0 == 's' || k0 == 'u')) return Keyword::ignored;
  return Keyword::unknown;
}

}  // namespace

double parseDouble(const char* begin, const char* end) {
  const char* p = begin + (*begin == '-');
  if (p < end && (isDigit(*p) || *p == '.')) {
    double value;
    std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && (r.ptr == end || (*r.ptr != 'x' && *r.ptr != 'X'))) return value;
  }
  return atof(std::string(begin, end).c_str());
}

// strtod is what atof is, with the end of what it read.
const char* numberTaken(const char* begin, const char* end, const char*& start) {
  std::string token(begin, end);
  char* stop;
  strtod(token.c_str(), &stop);
  size_t taken = static_cast<size_t>(stop - token.c_str());
  size_t skipped = 0;
  while (skipped < taken && isspace(static_cast<unsigned char>(token[skipped]))) ++skipped;
  start = begin + (taken == 0 ? 0 : skipped);
  return begin + taken;
}

[[gnu::noinline]] Keyword firstTokenKeyword(const char* text, const char*& pos) {
  if (text[0] == '#') return Keyword::none;
  pos = text;
  const char *begin, *end;
  return nextToken(pos, begin, end) ? keywordOf(begin, end) : Keyword::none;
}
