// Huge pages elsewhere: none are asked for. Windows gives large pages only
// to a program holding the right to lock memory, and only for memory
// allocated as such from the start, not for an array the heap already
// holds; other systems have no request for them.
#include "geom/geom.h"

void adviseHugePages(void*, size_t) {}
