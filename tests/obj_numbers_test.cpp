// readNumber, the reader's own strtod, and numberTaken, the characters
// that it takes: a table of the unusual forms with the bits that glibc's
// strtod gives for them (so that the table says the same on any system),
// each also checked against the C library here, with the characters that
// strtod takes; and generated numbers of every hard kind (many digits,
// halfway cases, the ends of the range, long hex mantissas) against strtod,
// through parseDouble too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geom/obj_tokens.h"

namespace {

uint64_t bitsOf(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

double read(const std::string& text) { return readNumber(text.data(), text.data() + text.size()); }

// The characters that numberTaken and strtod take of text, as counts.
size_t taken(const std::string& text) {
  const char* start;
  return static_cast<size_t>(numberTaken(text.data(), text.data() + text.size(), start) - text.data());
}

size_t takenByStrtod(const std::string& text) {
  char* stop;
  strtod(text.c_str(), &stop);
  return static_cast<size_t>(stop - text.c_str());
}

struct Case {
  const char* text;
  uint64_t bits;  // what glibc's strtod gives
};

const Case cases[] = {
    {"nan", 0x7ff8000000000000},
    {"-nan", 0xfff8000000000000},
    {"NaN", 0x7ff8000000000000},
    {"nan(123)", 0x7ff800000000007b},
    {"nan(0x10)", 0x7ff8000000000010},
    {"NaN(0X1f)", 0x7ff800000000001f},
    {"nan(010)", 0x7ff8000000000008},
    {"nan(08)", 0x7ff8000000000000},
    {"nan()", 0x7ff8000000000000},
    {"nan(abc)", 0x7ff8000000000000},
    {"nan(0x)", 0x7ff8000000000000},
    {"nan(_1)", 0x7ff8000000000000},
    {"nan(1", 0x7ff8000000000000},
    {"nan(99999999999999999999999)", 0x7fffffffffffffff},
    {"-nan(5)", 0xfff8000000000005},
    {"inf", 0x7ff0000000000000},
    {"-inf", 0xfff0000000000000},
    {"INFINITY", 0x7ff0000000000000},
    {"infinit", 0x7ff0000000000000},
    {"+Inf", 0x7ff0000000000000},
    {"-", 0x0000000000000000},
    {"+", 0x0000000000000000},
    {".", 0x0000000000000000},
    {"-.", 0x0000000000000000},
    {".e1", 0x0000000000000000},
    {"x1", 0x0000000000000000},
    {"-0", 0x8000000000000000},
    {"-0x", 0x8000000000000000},
    {"0x", 0x0000000000000000},
    {"0x.p1", 0x0000000000000000},
    {"0x1p", 0x3ff0000000000000},
    {"0x1.8p3", 0x4028000000000000},
    {"0x1P+4", 0x4030000000000000},
    {"0x.8", 0x3fe0000000000000},
    {"-0x1.fffffffffffff8p1023", 0xfff0000000000000},
    {"0x1.fffffffffffff7ffp1023", 0x7fefffffffffffff},
    {"0x1p-1074", 0x0000000000000001},
    {"0x1p-1075", 0x0000000000000000},
    {"0x1.0000000000001p-1075", 0x0000000000000001},
    {"0x1.00000000000008p0", 0x3ff0000000000000},
    {"0x1.00000000000018p0", 0x3ff0000000000002},
    {"0x1.000000000000080000000001p0", 0x3ff0000000000001},
    {"1e400", 0x7ff0000000000000},
    {"-1e400", 0xfff0000000000000},
    {"1e-400", 0x0000000000000000},
    {"1e99999999999999999999", 0x7ff0000000000000},
    {"0e99999999999999999999", 0x0000000000000000},
    {"4.9406564584124654e-324", 0x0000000000000001},
    {"2.4703282292062327e-324", 0x0000000000000000},
    {"2.4703282292062328e-324", 0x0000000000000001},
    {"2.2250738585072011e-308", 0x000fffffffffffff},
    {"2.2250738585072012e-308", 0x0010000000000000},
    {"1.7976931348623158e308", 0x7fefffffffffffff},
    {"1.7976931348623159e308", 0x7ff0000000000000},
    {"+1.5", 0x3ff8000000000000},
    {"\v\f\r2", 0x4000000000000000},
    {"1e", 0x3ff0000000000000},
    {"1e+", 0x3ff0000000000000},
    {"1.5abc", 0x3ff8000000000000},
    {"9007199254740993", 0x4340000000000000},
    {"9007199254740993.000000000000000000000000000001", 0x4340000000000001},
    {"9007199254740995", 0x4340000000000002},
    {"9007199254740994.999999999999999999999999999999", 0x4340000000000001},
};

TEST(ReadNumber, UnusualFormsAsGlibcReadsThem) {
  for (const Case& c : cases) {
    EXPECT_EQ(bitsOf(read(c.text)), c.bits) << c.text;
    // The table itself, against the C library the suite runs on.
    EXPECT_EQ(bitsOf(strtod(c.text, nullptr)), c.bits) << c.text << " (strtod)";
    EXPECT_EQ(taken(c.text), takenByStrtod(c.text)) << c.text;
  }
}

// Only the token counts: what follows it is not read.
TEST(ReadNumber, StopsAtTheTokensEnd) {
  const std::string text = "12345e7";
  EXPECT_EQ(bitsOf(readNumber(text.data(), text.data() + 3)), bitsOf(123.0));
  EXPECT_EQ(bitsOf(readNumber(text.data(), text.data() + 6)), bitsOf(12345e0));
  const char* start;
  EXPECT_EQ(numberTaken(text.data(), text.data() + 6, start), text.data() + 5);
}

// The taken characters start past the white space, unless none are taken.
TEST(ReadNumber, TakenCharactersStartPastWhiteSpace) {
  const std::string spaced = "\r\v-2.5x", empty = "\r-x";
  const char* start;
  EXPECT_EQ(numberTaken(spaced.data(), spaced.data() + spaced.size(), start), spaced.data() + 6);
  EXPECT_EQ(start, spaced.data() + 2);
  EXPECT_EQ(numberTaken(empty.data(), empty.data() + empty.size(), start), empty.data());
  EXPECT_EQ(start, empty.data());
}

// Numbers that the quick readings leave: 17 to 800 and more digits,
// exponents up to the ends of the range, values halfway between two doubles
// and a digit either side, and hex mantissas longer than a double's.
std::vector<std::string> hardNumbers() {
  std::mt19937_64 random(21);
  std::vector<std::string> numbers;
  auto digits = [&](size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    size_t count = 1 + random() % (i % 10 == 0 ? 900 : 25);
    long exponent = static_cast<long>(random() % 700) - 360;
    std::string s = (random() % 2 ? "-" : "") + digits(1 + random() % 3) + "." + digits(count) + "e" +
                    std::to_string(exponent);
    numbers.push_back(s);
  }
  // Up to 19 significant digits, powers of ten up to 30 either way.
  for (int i = 0; i < 3000; ++i) {
    std::string s = (random() % 2 ? "-" : "") + std::string(random() % 4, '0') + "." + digits(15 + random() % 5) + "e" +
                    std::to_string(static_cast<long>(random() % 61) - 30);
    numbers.push_back(s);
  }
  // Halfway between two doubles, written out exactly (as %.800g gives it),
  // and just below and above it.
  for (int i = 0; i < 500; ++i) {
    uint64_t bits = random() & 0x7fefffffffffffff;
    double d, next;
    memcpy(&d, &bits, sizeof d);
    bits += 1;
    memcpy(&next, &bits, sizeof next);
    char text[1200];
    snprintf(text, sizeof text, "%.800Lg", (static_cast<long double>(d) + static_cast<long double>(next)) / 2);
    std::string half = text;
    numbers.push_back(half);
    size_t e = half.find('e');
    std::string mantissa = half.substr(0, e), rest = e == std::string::npos ? "" : half.substr(e);
    if (mantissa.find('.') == std::string::npos) mantissa += ".";
    numbers.push_back(mantissa + "0000000001" + rest);
    numbers.push_back(mantissa + "9999999999" + rest);
  }
  for (int i = 0; i < 1000; ++i) {
    std::string hex = "0x";
    for (size_t k = 0, n = 1 + random() % 30; k < n; ++k) hex += "0123456789abcdef"[random() % 16];
    hex += "p" + std::to_string(static_cast<long>(random() % 2200) - 1100);
    numbers.push_back(hex);
  }
  return numbers;
}

TEST(ReadNumber, HardNumbersAsStrtodReadsThem) {
  for (const std::string& s : hardNumbers()) {
    uint64_t expected = bitsOf(strtod(s.c_str(), nullptr));
    ASSERT_EQ(bitsOf(read(s)), expected) << s;
    ASSERT_EQ(bitsOf(parseDouble(s.data(), s.data() + s.size())), expected) << s;
    ASSERT_EQ(taken(s), takenByStrtod(s)) << s;
  }
}

}  // namespace
