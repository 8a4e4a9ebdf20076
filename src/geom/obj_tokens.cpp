// The slow path of token reading: keywords other than the common four.
#include "geom/obj_tokens.h"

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

[[gnu::noinline]] Keyword firstTokenKeyword(const char* text, const char*& pos) {
  if (text[0] == '#') return Keyword::none;
  pos = text;
  const char *begin, *end;
  return nextToken(pos, begin, end) ? keywordOf(begin, end) : Keyword::none;
}
