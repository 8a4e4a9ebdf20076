// The shortest decimal digits that read back as a double, and of those the
// nearest to it (ties to the even one): the digits that std::to_chars
// writes, for format_double_portable.cpp to lay out where the C++ library
// has no to_chars for doubles. One file per platform: shortest_digits_printf.cpp
// from printf's correctly rounded digits, shortest_digits_web.cpp from the
// browser's own conversion of numbers to text, which is far faster there.
#pragma once

#include <string>

// The digits, without leading or trailing zeros, and the power of ten of the
// first of them.
struct Decimal {
  std::string digits;
  int exponent;
};

// For a positive finite x.
Decimal shortestDigits(double x);
