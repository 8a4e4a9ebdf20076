// The shortest digits in the browser (fit/shortest_digits.h): JavaScript's
// own conversion of a number to text, which the ECMAScript standard makes
// the shortest that reads back and, of those, the nearest (ties to the even
// one), as to_chars chooses them. The C library's printf, tried digit count
// by digit count, took a minute for the million numbers of a big mesh.
#include <emscripten.h>

#include "fit/shortest_digits.h"

namespace {

// Writes x's significant digits into digits (room for 32 bytes, ended by a
// NUL) and returns the power of ten of the first. JavaScript writes x as
// 3.4499999999999997, 0.000123, 1.5e-7, 1e+21 or 123456789012345680000.
EM_JS(int, writeShortestDigits, (double x, char* digits), {
  const parts = x.toString().split("e");
  const mantissa = parts[0];
  const point = mantissa.indexOf(".");
  const whole = point < 0 ? mantissa : mantissa.slice(0, point);
  const all = whole + (point < 0 ? "" : mantissa.slice(point + 1));
  const first = all.search(/[1-9]/);
  let end = all.length;
  while (end > first + 1 && all[end - 1] === "0") --end;
  for (let i = first; i < end; ++i) HEAPU8[digits + i - first] = all.charCodeAt(i);
  HEAPU8[digits + end - first] = 0;
  return (parts.length > 1 ? Number(parts[1]) : 0) + whole.length - 1 - first;
});

}  // namespace

Decimal shortestDigits(double x) {
  char digits[32];
  const int exponent = writeShortestDigits(x, digits);
  return {digits, exponent};
}
