// The shortest digits from printf's (fit/shortest_digits.h): printf's
// correctly rounded digits are the nearest of their length; where the
// double is a power of two, whose interval of numbers that read as it is
// wider above than below, the digits one step above them may read back as
// it where they do not.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fit/shortest_digits.h"

namespace {

// The decimal digits (no leading zero) and the exponent of the first of
// them, as printf's "%.*e" gives them for count digits.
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

Decimal withoutTrailingZeros(Decimal d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace

Decimal shortestDigits(double x) {
  for (int count = 1; count < 17; ++count) {
    Decimal d = printed(x, count);
    if (readsBack(d, x)) return withoutTrailingZeros(d);
    Decimal up = stepUp(d);
    if (readsBack(up, x)) return withoutTrailingZeros(up);
  }
  return withoutTrailingZeros(printed(x, 17));
}
