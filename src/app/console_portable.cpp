// The standard streams the reports go through, on other systems: the C
// library's own, standard output line-buffered so that each report reaches
// a pipe or a log the moment it is made, as on a terminal; standard error
// is unbuffered already. The C++ streams write through them.
#include <cstdio>

#include "app/app.h"

void prepareStandardStreams() { setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }
