// The tokens of an OBJ line as the viewer reads them: keywords, numbers
// (what glibc's atof and atoi give, on every system, without calling them)
// and the numbers of face corners. Shared by the viewer's reader and the
// fitting tool, so that both read the same values from the same text. Lines are
// NUL-terminated, and the number readers look at eight bytes at a time, up
// to seven past a line's NUL (the line source leaves room for it). What the
// reader calls for every number is defined here, for the callers to have it
// inline.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

inline bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

// The next blank- or tab-separated token of a NUL-terminated line, as
// [begin, end); false when the line has no more.
inline bool nextToken(const char*& pos, const char*& begin, const char*& end) {
  while (isDelimiter(*pos)) ++pos;
  if (*pos == '\0') return false;
  begin = pos;
  while (*pos != '\0' && !isDelimiter(*pos)) ++pos;
  end = pos;
  return true;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isTokenEnd(char c) { return isDelimiter(c) || c == '\0'; }

// The value of a decimal digit, or 10 or more for any other character.
inline unsigned digitValue(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// All the digits at p: their count, their value added to value (meaningful
// while the count is at most 19, which the callers check), p moved past them.
inline int takeAllDigits(const char*& p, uint64_t& value) {
  const char* start = p;
  for (unsigned d; (d = digitValue(*p)) < 10; ++p) value = value * 10 + d;
  return static_cast<int>(p - start);
}

const uint64_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The first eight bytes at p, read together: how many of them begin a run of
// digits (8 when all do), and the value of those digits in value. Nearly
// every corner number and the fraction of nearly every coordinate is read
// in one or two such steps.
inline int takeEightDigits(const char* p, uint64_t& value) {
  uint64_t bytes;
  memcpy(&bytes, p, 8);
  // Digits become 0 to 9 and every other byte 10 or more; the first byte
  // whose sum sets its top bit is the first that is not a digit. (A carry out
  // of a byte that is no digit can only mark later bytes, which do not count.)
  uint64_t t = bytes ^ 0x3030303030303030;
  uint64_t notDigits = ((t + 0x7676767676767676) | t) & 0x8080808080808080;
  int n = notDigits ? __builtin_ctzll(notDigits) / 8 : 8;
  // The n digits as the high bytes, first digit first, zeros before them;
  // then pairs, fours and eights of digits combined.
  t = n ? t << 8 * (8 - n) : 0;
  t = (t * 10 + (t >> 8)) & 0x00FF00FF00FF00FF;
  t = (t * 100 + (t >> 16)) & 0x0000FFFF0000FFFF;
  value = (t * 10000 + (t >> 32)) & 0xFFFFFFFF;
  return n;
}

// Like takeAllDigits, eight digits at a time: for runs of several digits.
inline int takeDigitRun(const char*& p, uint64_t& value) {
  int count = 0, n;
  do {
    uint64_t part;
    n = takeEightDigits(p, part);
    value = value * powersOfTen[n] + part;
    p += n;
    count += n;
  } while (n == 8 && count <= 19);
  return count;
}

// Powers of ten that a double holds exactly.
const double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An exponent "e5", "E-07", "e+2" at p (at most four digits), added to
// power; false, with p unmoved, for anything else.
inline bool takeExponent(const char*& p, int& power) {
  const char* q = p + 1;
  bool negative = *q == '-';
  q += *q == '-' || *q == '+';
  int exponent = 0, count = 0;
  for (; isDigit(*q) && count < 5; ++q, ++count) exponent = exponent * 10 + (*q - '0');
  if (count == 0 || count > 4) return false;
  power += negative ? -exponent : exponent;
  p = q;
  return true;
}

// Most numbers in a mesh file are decimals such as -0.399968 or 1.5e-07.
// When the digits, read as an integer, are at most 2^53 and the power of ten
// that scales them is at most 22 either way, the integer and the power are
// both exact doubles, and their quotient or product, rounded once, is
// exactly what strtod gives. Reads a whole token of that form at p and
// returns the position after it; nullptr for anything else. (Positions go
// in and out by value here and below, so that they can stay in registers.)
inline const char* parsePlainDecimal(const char* p, double& value) {
  bool negative = *p == '-';
  p += negative;
  uint64_t digits = 0;
  int count = takeAllDigits(p, digits), power = 0;
  if (*p == '.') {
    ++p;
    int decimals = takeDigitRun(p, digits);
    count += decimals;
    power = -decimals;
  }
  if (count == 0 || count > 19 || digits > (uint64_t{1} << 53)) return nullptr;
  if ((*p == 'e' || *p == 'E') && !takeExponent(p, power)) return nullptr;
  if (!isTokenEnd(*p) || power < -22 || power > 22) return nullptr;
  // At most 2^53, so the signed conversion, a single instruction, is exact.
  double d = static_cast<double>(static_cast<int64_t>(digits));
  value = power < 0 ? d / exactPowersOfTen[-power] : d * exactPowersOfTen[power];
  if (negative) value = -value;
  return p;
}

// What glibc's atof gives for the token, on every system. Where the C++
// library reads doubles with from_chars, which rounds exactly as strtod
// does, it reads the decimals that it can (parse_double_charconv.cpp); the
// forms it reads differently (a sign other than '-', white space, hex, inf
// and nan, out of range), and every form where it cannot read doubles
// (parse_double_portable.cpp), go to readNumber.
double parseDouble(const char* begin, const char* end);

// What glibc's strtod gives for the text [begin, end), read by this
// program rather than by the C library (obj_numbers.cpp): white space, a
// sign, then a decimal or "0x" hexadecimal number rounded to the nearest
// double, "inf" or "infinity", or "nan" with its payload "nan(...)", in any
// case; of the text, the longest leading part that forms a number, 0 when
// none does.
double readNumber(const char* begin, const char* end);

// The characters of the token [begin, end) that parseDouble's reading
// takes, as strtod takes them (obj_numbers.cpp), as [start, the position
// returned): past the white space that it skips. Both are begin when it
// takes none, and reads 0.
const char* numberTaken(const char* begin, const char* end, const char*& start);

// The next token of the line at pos as a number, 0 when the line has run
// out; returns the position after it.
inline const char* nextNumber(const char* pos, double& value) {
  while (isDelimiter(*pos)) ++pos;
  if (const char* after = parsePlainDecimal(pos, value)) return after;
  const char *begin, *end;
  value = nextToken(pos, begin, end) ? parseDouble(begin, end) : 0;
  return pos;
}

// Of the white space that atoi skips, blanks and tabs end a token; these
// can stand inside one.
inline bool isSpaceWithinToken(char c) { return c == '\v' || c == '\f' || c == '\r'; }

// atoi's reading of a corner part at pos: white space, a sign, digits;
// returns the position of the first other character. A value beyond the
// range of int, where atoi is undefined, saturates to INT_MIN or INT_MAX.
inline const char* parseInt(const char* pos, int& value) {
  while (isSpaceWithinToken(*pos)) ++pos;
  bool negative = *pos == '-';
  if (*pos == '-' || *pos == '+') ++pos;
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  for (; isDigit(*pos); ++pos) magnitude = std::min(limit, magnitude * 10 + (*pos - '0'));
  value = static_cast<int>(std::min<long long>(INT_MAX, negative ? -magnitude : magnitude));
  return pos;
}

// One to seven digits at p: their value, and the position after them;
// nullptr for anything else.
inline const char* takeIndex(const char* p, int& value) {
  uint64_t digits;
  int n = takeEightDigits(p, digits);
  if (n == 0 || n == 8) return nullptr;
  value = static_cast<int>(digits);
  return p + n;
}

// Any corner from pos to the end of its token: up to three numbers
// separated by '/', an empty or missing one counting as 0; whatever follows
// a number within its part, and parts after the third, are ignored. Calls
// onNumber(k, begin, end, value) for the k-th number read (0 position, 1
// texture, 2 normal), [begin, end) being its sign and digits; returns the
// end of the token.
template <typename OnNumber>
const char* forEachCornerNumber(const char* pos, OnNumber onNumber) {
  for (int k = 0; k < 3; ++k) {
    while (isSpaceWithinToken(*pos)) ++pos;
    const char* begin = pos;
    int value;
    pos = parseInt(pos, value);
    onNumber(k, begin, pos, value);
    while (!isTokenEnd(*pos) && *pos != '/') ++pos;
    if (*pos != '/') break;
    ++pos;
  }
  while (!isTokenEnd(*pos)) ++pos;
  return pos;
}

// The numbers of any corner, those not read counting as 0.
inline const char* readAnyCorner(const char* pos, int numbers[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  return forEachCornerNumber(pos, [numbers](int k, const char*, const char*, int value) { numbers[k] = value; });
}

// The corners of nearly every file, "p", "p/t", "p//n" or "p/t/n" with
// numbers of one to seven digits, read without the general checks; returns
// the end of the token, or nullptr for any other token, which readAnyCorner
// then reads from its start.
inline const char* readPlainCorner(const char* p, int numbers[3]) {
  if (!(p = takeIndex(p, numbers[0]))) return nullptr;
  if (*p == '/') {
    ++p;
    if (*p != '/' && !(p = takeIndex(p, numbers[1]))) return nullptr;
    if (*p == '/' && !(p = takeIndex(p + 1, numbers[2]))) return nullptr;
  }
  return isTokenEnd(*p) ? p : nullptr;
}

// What a line is, by its keyword; none for a comment, an empty line or one
// of only blanks and tabs.
enum class Keyword { vertex, normal, texcoord, face, ignored, unknown, none };

// Any line's keyword, from its first token; pos is set past it. Kept out
// of line, so that the common case below stays small where it is used.
[[gnu::noinline]] Keyword firstTokenKeyword(const char* text, const char*& pos);

// The keyword of a line; pos is set past it. Nearly every line that matters
// starts with v, vn, vt or f and a blank, and is told at once.
inline Keyword lineKeyword(const char* text, const char*& pos) {
  char k0 = text[0], k1 = text[1];
  if ((k0 == 'v' || k0 == 'f') && isTokenEnd(k1)) {
    pos = text + 1;
    return k0 == 'v' ? Keyword::vertex : Keyword::face;
  }
  if (k0 == 'v' && (k1 == 'n' || k1 == 't') && isTokenEnd(text[2])) {
    pos = text + 2;
    return k1 == 'n' ? Keyword::normal : Keyword::texcoord;
  }
  return firstTokenKeyword(text, pos);
}
