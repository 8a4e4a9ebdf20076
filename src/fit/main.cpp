// Entry point of varnholt-fit (src/fit/fit.h).
#include "fit/fit.h"

int main(int argc, char** argv) { return fitCommand(argc, argv); }
