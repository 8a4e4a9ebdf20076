// Doubles written as std::to_chars writes them, where the C++ library has no
// to_chars for doubles (fit/format_double.h): the shortest digits that read
// back as the double, and of those the nearest to it, laid out in fixed or
// scientific notation as to_chars lays them out (an integer in fixed
// notation with all its digits). printf's correctly rounded
// digits are the nearest of their length; where the double is a power of
// two, whose interval of numbers that read as it is wider above than below,
// the digits one step above them may read back as it where they do not.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fit/format_double.h"

namespace {

// The decimal digits (no leading zero) and the exponent of the first of
// them, as printf's "%.*e" gives them for count digits.
struct Decimal {
  std::string digits;
  int exponent;
};

Decimal printed(double x, int count) {
  char text[48];
  snprintf(text, sizeof text, "%.*e", count - 1, std::fabs(x));
  Decimal d{"", 0};
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p != '.') d.digits += *p;
  d.exponent = atoi(p + 1);
  return d;
}

bool readsBack(const Decimal& d, double x) {
  std::string text = d.digits + "e" + std::to_string(d.exponent - static_cast<int>(d.digits.size()) + 1);
  return strtod(text.c_str(), nullptr) == std::fabs(x);
}

// The digits one step up in the last place; "99" becomes "10" a place up.
Decimal stepUp(Decimal d) {
  int i = static_cast<int>(d.digits.size()) - 1;
  for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i) d.digits[static_cast<size_t>(i)] = '0';
  if (i >= 0) {
    ++d.digits[static_cast<size_t>(i)];
  } else {
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

Decimal shortest(double x) {
  for (int count = 1; count < 17; ++count) {
    Decimal d = printed(x, count);
    if (readsBack(d, x)) return d;
    Decimal up = stepUp(d);
    if (readsBack(up, x)) return up;
  }
  return printed(x, 17);
}

std::string scientificText(const Decimal& d) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  char exponent[16];
  snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
  return text + exponent;
}

// An integer is written with all its digits, as printf's "%.0f" writes it
// (past 2^53 they are not the shortest digits and zeros).
std::string fixedText(const Decimal& d, double x) {
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent >= count - 1) {
    char text[320];
    snprintf(text, sizeof text, "%.0f", std::fabs(x));
    return text;
  }
  if (d.exponent >= 0)
    return d.digits.substr(0, static_cast<size_t>(d.exponent + 1)) + "." + d.digits.substr(static_cast<size_t>(d.exponent + 1));
  return "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
}

}  // namespace

char* writeShortest(char* out, double x, bool scientific) {
  std::string text;
  if (std::isnan(x)) {
    text = "nan";
  } else if (std::isinf(x)) {
    text = "inf";
  } else if (x == 0) {
    text = scientific ? "0e+00" : "0";
  } else {
    Decimal d = shortest(x);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    std::string fixed = fixedText(d, x), sci = scientificText(d);
    text = scientific || sci.size() < fixed.size() ? sci : fixed;
  }
  if (std::signbit(x)) text.insert(text.begin(), '-');
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}
