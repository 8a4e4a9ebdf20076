// The GL driver's threads elsewhere than on Linux: left as the driver
// makes them. The fitting reads Linux's own accounting of the address space
// in use; a Windows process gets no address-space limit from outside, as
// ulimit -v sets one, and other systems' GL drivers are their own.
#include "app/app.h"

void fitDriverThreadsToAddressLimit() {}
