// Tokens that are no plain decimal, where the C++ library cannot read
// doubles with from_chars (libc++ before LLVM 20): all of them are read by
// readNumber.
#include "geom/obj_tokens.h"

double parseDouble(const char* begin, const char* end) { return readNumber(begin, end); }
