// How the fitting tool writes a double: the shortest text that reads back
// as it, as std::to_chars writes it (one file per C++ library:
// format_double_charconv.cpp where the library writes doubles with
// to_chars, format_double_portable.cpp with the digits of
// fit/shortest_digits.h where it cannot).
#pragma once

// Writes into out, which has room for 32 characters, the shortest text that
// reads back as x: in fixed or scientific notation, whichever is shorter
// (fixed on a tie), or, where scientific is true, in scientific notation
// always. Returns the end of the text.
char* writeShortest(char* out, double x, bool scientific);
