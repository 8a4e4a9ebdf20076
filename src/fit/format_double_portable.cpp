// Doubles written as std::to_chars writes them, where the C++ library has no
// to_chars for doubles (fit/format_double.h): the shortest digits that read
// back as the double, and of those the nearest to it (fit/shortest_digits.h),
// laid out in fixed or scientific notation as to_chars lays them out (an
// integer in fixed notation with all its digits).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fit/format_double.h"
#include "fit/shortest_digits.h"

namespace {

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
    Decimal d = shortestDigits(x);
    std::string fixed = fixedText(d, x), sci = scientificText(d);
    text = scientific || sci.size() < fixed.size() ? sci : fixed;
  }
  if (std::signbit(x)) text.insert(text.begin(), '-');
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}
