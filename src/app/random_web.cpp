// The C library's random numbers in the browser: rand as glibc's, from
// glibc's default seed, so that r picks the Linux build's axes in the Linux
// build's order (the browser's C library has random numbers of its own).
#include <cstdlib>

#include "app/app.h"

extern "C" int rand(void) { return glibcRandom(); }
