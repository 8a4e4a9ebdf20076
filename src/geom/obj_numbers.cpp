// Numbers of every form that strtod reads, read here rather than by the C
// library, whose readings differ: some runtimes read inf and nan as 0, and
// not every C++ library reads doubles with from_chars. The readings are
// glibc's, to the bit: decimal and hexadecimal numbers rounded to the
// nearest double (ties to even), inf and nan with their payloads. Only
// numbers that the quicker readings leave (obj_tokens.h) come here, so
// what counts is being exact, not fast.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geom/obj_tokens.h"

namespace {

// ---- text ----

// The characters of [pos, end); '\0' past its end.
struct Cursor {
  const char* pos;
  const char* end;
  char peek(size_t ahead = 0) const { return static_cast<size_t>(end - pos) > ahead ? pos[ahead] : '\0'; }
};

// The C locale's white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text at c starts with word, in any case.
bool startsWithWord(const Cursor& c, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (lowerCase(c.peek(i)) != word[i]) return false;
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerCase(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// An exponent's digits at c: their value, held at a bound far beyond any
// that a double reaches (from there on it makes no difference).
int64_t takeExponentDigits(Cursor& c) {
  int64_t value = 0;
  for (; isDigit(c.peek()); ++c.pos) value = std::min<int64_t>(value * 10 + (c.peek() - '0'), int64_t(1) << 40);
  return value;
}

// An exponent that starts with marker ('e' or 'p', in any case), a sign
// and at least one digit; 0, with c unmoved, when there is none.
int64_t takeExponentPart(Cursor& c, char marker) {
  if (lowerCase(c.peek()) != marker) return 0;
  size_t signs = c.peek(1) == '-' || c.peek(1) == '+';
  if (!isDigit(c.peek(1 + signs))) return 0;
  bool negative = c.peek(1) == '-';
  c.pos += 1 + signs;
  int64_t value = takeExponentDigits(c);
  return negative ? -value : value;
}

// ---- rounding ----

double withSign(bool negative, uint64_t bits) {
  bits |= uint64_t(negative) << 63;
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

const uint64_t infinityBits = 0x7FF0000000000000;

// The double nearest to (m + a little more when inexact) * 2^exponent,
// ties to even; subnormal, zero or infinite as the value falls.
double roundToDouble(bool negative, uint64_t m, bool inexact, int64_t exponent) {
  if (m == 0) return withSign(negative, 0);
  int shift = 0;
  while (!(m >> 63)) {
    m <<= 1;
    ++shift;
  }
  // The leading bit's own exponent.
  int64_t lead = exponent - shift + 63;
  if (lead > 1023) return withSign(negative, infinityBits);
  // Bits of m that do not fit: 11 for a normal double, more below.
  int64_t dropped = lead >= -1022 ? 11 : 11 + (-1022 - lead);
  if (dropped > 64) return withSign(negative, 0);
  uint64_t kept = dropped == 64 ? 0 : m >> dropped;
  uint64_t rest = dropped == 64 ? m : m << (64 - dropped);
  bool half = rest >> 63;
  bool beyondHalf = (rest << 1) != 0 || inexact;
  if (half && (beyondHalf || (kept & 1))) ++kept;
  // A normal double's leading bit adds itself into the exponent field, so
  // rounding up to the next power of two (or to infinity) takes care of
  // itself; a subnormal one rounded up to 2^52 becomes the least normal.
  uint64_t bits = lead >= -1022 ? (uint64_t(lead + 1022) << 52) + kept : kept;
  return withSign(negative, bits);
}

// ---- whole numbers of any size ----

// Little-endian 32-bit limbs.
using Big = std::vector<uint32_t>;

void trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

void multiplyAdd(Big& a, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : a) {
    uint64_t product = uint64_t(limb) * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry) a.push_back(static_cast<uint32_t>(carry));
}

void multiplyByPowerOfFive(Big& a, int64_t power) {
  const uint32_t fiveToThe13 = 1220703125;
  for (; power >= 13; power -= 13) multiplyAdd(a, fiveToThe13, 0);
  uint32_t rest = 1;
  for (; power > 0; --power) rest *= 5;
  multiplyAdd(a, rest, 0);
}

int64_t bitLength(const Big& a) {
  if (a.empty()) return 0;
  int64_t bits = 32 * static_cast<int64_t>(a.size() - 1);
  for (uint32_t top = a.back(); top; top >>= 1) ++bits;
  return bits;
}

bool bit(const Big& a, int64_t i) { return (a[static_cast<size_t>(i / 32)] >> (i % 32)) & 1; }

Big shiftedLeft(const Big& a, int64_t bits) {
  Big r(static_cast<size_t>(bits / 32), 0);
  int s = static_cast<int>(bits % 32);
  uint32_t carry = 0;
  for (uint32_t limb : a) {
    r.push_back(s ? (limb << s) | carry : limb);
    carry = s ? limb >> (32 - s) : 0;
  }
  if (carry) r.push_back(carry);
  return r;
}

// a >= b, both trimmed.
bool notLess(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a -= b, for a >= b.
void subtract(Big& a, const Big& b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t d = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = d < 0;
    a[i] = static_cast<uint32_t>(d + (borrow << 32));
  }
  trim(a);
}

void halve(Big& a) {
  for (size_t i = 0; i < a.size(); ++i) a[i] = (a[i] >> 1) | (i + 1 < a.size() ? a[i + 1] << 31 : 0);
  trim(a);
}

// The double nearest to n * 2^exponent.
double roundBig(bool negative, const Big& n, int64_t exponent) {
  int64_t length = bitLength(n);
  int64_t low = std::max<int64_t>(0, length - 64);
  uint64_t m = 0;
  for (int64_t i = length - 1; i >= low; --i) m = m << 1 | bit(n, i);
  bool inexact = false;
  for (int64_t i = 0; i < low && !inexact; ++i) inexact = bit(n, i);
  return roundToDouble(negative, m, inexact, exponent + low);
}

// The double nearest to n / d * 2^exponent: a quotient of 63 or 64 bits,
// and whether anything remained.
double roundQuotient(bool negative, const Big& n, const Big& d, int64_t exponent) {
  int64_t shift = 63 + bitLength(d) - bitLength(n);
  Big a = shift > 0 ? shiftedLeft(n, shift) : n;
  Big b = shift < 0 ? shiftedLeft(d, -shift) : d;
  trim(a);
  trim(b);
  Big step = shiftedLeft(b, 63);
  trim(step);
  uint64_t q = 0;
  for (int i = 63; i >= 0; --i) {
    if (notLess(a, step)) {
      subtract(a, step);
      q |= uint64_t(1) << i;
    }
    halve(step);
  }
  return roundToDouble(negative, q, !a.empty(), exponent - shift);
}

// ---- up to 19 digits, a power of ten up to 27 either way ----

// Most numbers that come here, such as 0.00012345678901234567, are of this
// size, and a 128-bit product or quotient holds them exactly.
__extension__ typedef unsigned __int128 Wide;

const int smallestPower = -27, largestPower = 27;  // 5^27 < 2^63

uint64_t powerOfFive(int k) {
  uint64_t power = 1;
  while (k-- > 0) power *= 5;
  return power;
}

int bitLength(uint64_t x) { return 64 - __builtin_clzll(x); }

// The double nearest to w * 10^power, w > 0.
double roundSmall(bool negative, uint64_t w, int power) {
  uint64_t fives = powerOfFive(power < 0 ? -power : power);
  if (power >= 0) {
    Wide product = Wide(w) * fives;
    uint64_t high = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
    if (high == 0) return roundToDouble(negative, low, false, power);
    int shift = bitLength(high);
    bool inexact = (low << (64 - shift)) != 0;
    return roundToDouble(negative, static_cast<uint64_t>(product >> shift), inexact, power + shift);
  }
  // A quotient of 63 or 64 bits, and whether anything remained.
  int shift = 63 + bitLength(fives) - bitLength(w);
  Wide numerator = Wide(w) << shift;
  uint64_t quotient = static_cast<uint64_t>(numerator / fives);
  return roundToDouble(negative, quotient, numerator % fives != 0, power - shift);
}

// ---- the forms ----

// Significant digits beyond these decide nothing but whether the number
// lies above the last kept digits: every value halfway between two doubles
// has at most 767 of them.
const size_t keptDigits = 800;

// A decimal at c, which starts with a digit or a point followed by one;
// only its characters are taken, and 0 returned, unless valueWanted.
double readDecimal(Cursor& c, bool negative, bool valueWanted) {
  const char* whole = c.pos;  // the digits before the point
  while (isDigit(c.peek())) ++c.pos;
  const char* wholeEnd = c.pos;
  const char* fraction = wholeEnd;  // and after it
  if (c.peek() == '.') {
    fraction = ++c.pos;
    while (isDigit(c.peek())) ++c.pos;
  }
  const char* fractionEnd = c.pos;
  int64_t power = takeExponentPart(c, 'e');  // the value is digits * 10^power
  if (!valueWanted) return 0;
  std::vector<char> digits;  // significant, from the first that is not 0
  bool inexact = false;      // digits beyond the kept ones were not all 0
  auto take = [&](char d, bool inFraction) {
    if (digits.empty() && d == '0') {
      power -= inFraction;
    } else if (digits.size() < keptDigits) {
      digits.push_back(d);
      power -= inFraction;
    } else {
      inexact |= d != '0';
      power += !inFraction;
    }
  };
  for (const char* p = whole; p < wholeEnd; ++p) take(*p, false);
  for (const char* p = fraction; p < fractionEnd; ++p) take(*p, true);
  if (digits.empty()) return withSign(negative, 0);
  // Above the last kept digit, below the next: a digit 1 after them lies
  // between the same two halfway values.
  if (inexact) {
    digits.push_back('1');
    --power;
  }
  if (digits.size() <= 19 && power >= smallestPower && power <= largestPower) {
    uint64_t w = 0;
    for (char d : digits) w = w * 10 + static_cast<uint64_t>(d - '0');
    return roundSmall(negative, w, static_cast<int>(power));
  }
  int64_t magnitude = power + static_cast<int64_t>(digits.size());  // value < 10^magnitude
  if (magnitude > 310) return withSign(negative, infinityBits);
  if (magnitude < -324) return withSign(negative, 0);
  Big n;
  for (char d : digits) multiplyAdd(n, 10, static_cast<uint32_t>(d - '0'));
  if (power >= 0) {
    multiplyByPowerOfFive(n, power);
    return roundBig(negative, n, power);
  }
  Big fives{1};
  multiplyByPowerOfFive(fives, -power);
  return roundQuotient(negative, n, fives, power);
}

// A hexadecimal number at c, just past its "0x", which has at least one
// hex digit before or after its point.
double readHexadecimal(Cursor& c, bool negative) {
  uint64_t m = 0;
  int digits = 0;         // significant hex digits in m, at most 16
  int64_t exponent = 0;   // the value is m * 2^exponent
  bool inexact = false;
  auto take = [&](int d, bool fraction) {
    if (digits == 0 && d == 0) {
      exponent -= 4 * fraction;
    } else if (digits < 16) {
      m = m << 4 | static_cast<uint64_t>(d);
      ++digits;
      exponent -= 4 * fraction;
    } else {
      inexact |= d != 0;
      exponent += 4 * !fraction;
    }
  };
  for (; hexDigitValue(c.peek()) >= 0; ++c.pos) take(hexDigitValue(c.peek()), false);
  if (c.peek() == '.')
    for (++c.pos; hexDigitValue(c.peek()) >= 0; ++c.pos) take(hexDigitValue(c.peek()), true);
  exponent += takeExponentPart(c, 'p');
  return roundToDouble(negative, m, inexact, exponent);
}

// A NaN, "nan" at c: a payload in parentheses, a number in C's notation
// (decimal, 0x hex or 0 octal) made of letters, digits and '_' only, sets
// its low 51 bits; the quiet bit stays set.
double readNan(Cursor& c, bool negative) {
  uint64_t bits = 0x7FF8000000000000;
  c.pos += 3;
  if (c.peek() != '(') return withSign(negative, bits);
  size_t close = 1;
  auto isPayloadChar = [](char ch) {
    char lower = lowerCase(ch);
    return isDigit(ch) || (lower >= 'a' && lower <= 'z') || ch == '_';
  };
  while (isPayloadChar(c.peek(close))) ++close;
  if (c.peek(close) != ')') return withSign(negative, bits);
  Cursor payload{c.pos + 1, c.pos + close};
  c.pos += close + 1;
  unsigned base = 10;
  if (payload.peek() == '0') {
    bool hex = lowerCase(payload.peek(1)) == 'x' && hexDigitValue(payload.peek(2)) >= 0;
    base = hex ? 16 : 8;
    payload.pos += hex ? 2 : 0;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; payload.pos < payload.end; ++payload.pos) {
    int d = hexDigitValue(*payload.pos);
    if (d < 0 || static_cast<unsigned>(d) >= base) return withSign(negative, bits);
    overflow |= value > (std::numeric_limits<uint64_t>::max() - static_cast<unsigned>(d)) / base;
    value = value * base + static_cast<unsigned>(d);
  }
  if (overflow) value = std::numeric_limits<uint64_t>::max();
  return withSign(negative, bits | (value & 0x0007FFFFFFFFFFFF));
}

}  // namespace

namespace {

// The reading of the text at c: its value (unless only the characters
// taken are wanted), and c moved past those characters, or left where it
// was when they form no number.
double readFrom(Cursor& c, bool valueWanted) {
  const char* begin = c.pos;
  while (isSpace(c.peek())) ++c.pos;
  bool negative = c.peek() == '-';
  if (c.peek() == '-' || c.peek() == '+') ++c.pos;
  if (startsWithWord(c, "inf")) {
    c.pos += startsWithWord(c, "infinity") ? 8 : 3;
    return withSign(negative, infinityBits);
  }
  if (startsWithWord(c, "nan")) return readNan(c, negative);
  if (c.peek() == '0' && lowerCase(c.peek(1)) == 'x' &&
      (hexDigitValue(c.peek(2)) >= 0 || (c.peek(2) == '.' && hexDigitValue(c.peek(3)) >= 0))) {
    c.pos += 2;
    return readHexadecimal(c, negative);
  }
  if (isDigit(c.peek()) || (c.peek() == '.' && isDigit(c.peek(1)))) return readDecimal(c, negative, valueWanted);
  // Nothing that forms a number: 0, whatever sign stood there.
  c.pos = begin;
  return 0;
}

}  // namespace

double readNumber(const char* begin, const char* end) {
  Cursor c{begin, end};
  return readFrom(c, true);
}

const char* numberTaken(const char* begin, const char* end, const char*& start) {
  Cursor c{begin, end};
  while (isSpace(c.peek())) ++c.pos;
  const char* afterSpace = c.pos;
  c.pos = begin;
  readFrom(c, false);
  start = c.pos == begin ? begin : afterSpace;
  return c.pos;
}
