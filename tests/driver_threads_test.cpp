// fitDriverThreadsToAddressLimit: the number of drawing threads it leaves the
// GL driver (LP_NUM_THREADS) for a limit, a number of processors and a number
// the user set. Each case runs in a child process of its own, which sets its
// processors, its environment and its limit, calls the function as main does
// and reports what LP_NUM_THREADS then holds.
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/address_limit.h"

namespace {

const rlim_t megabyte = 1 << 20;

// What the function leaves the driver besides its threads.
const rlim_t driverReserve = 512 * megabyte;

// The address space one thread takes: its default stack and guard page.
rlim_t threadSize() {
  pthread_attr_t attributes;
  size_t stack = 0, guard = 0;
  pthread_attr_init(&attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_getguardsize(&attributes, &guard);
  pthread_attr_destroy(&attributes);
  return stack + guard;
}

struct ThreadCase {
  const char* name;
  int processors;      // the affinity mask's size: the first ones this process may use
  const char* chosen;  // LP_NUM_THREADS set before, or null
  rlim_t room;         // address space beyond what is in use; 0: no limit
  const char* result;  // LP_NUM_THREADS afterwards, or null
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

// Room for n drawing threads beyond the driver's reserve: each takes two
// stacks, and the threads get half of the room; and half a thread more,
// so that what the call itself allocates does not count.
rlim_t roomForThreads(double n) { return driverReserve + static_cast<rlim_t>(n * 2 * 2 * static_cast<double>(threadSize())); }

const ThreadCase cases[] = {
    {"NoLimit", 2, nullptr, 0, nullptr},
    {"TightLimit", 2, nullptr, 64 * megabyte, "0"},
    {"RoomForOne", 2, nullptr, roomForThreads(1.5), "1"},
    {"RoomForAll", 2, nullptr, roomForThreads(2.5), nullptr},
    {"OneProcessorDrawsOnItsOwnThread", 1, nullptr, 64 * megabyte, nullptr},
    {"TheUsersChoiceStays", 2, "7", 64 * megabyte, "7"},
};

// The first count processors of those this process may run on.
cpu_set_t firstProcessors(int count) {
  cpu_set_t mine, first;
  CPU_ZERO(&first);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return first;
  for (int i = 0; i < CPU_SETSIZE && CPU_COUNT(&first) < count; ++i)
    if (CPU_ISSET(i, &mine)) CPU_SET(i, &first);
  return first;
}

// LP_NUM_THREADS after the call in a child set up as c says, or "(unset)";
// "(failed)" when the child could not be set up.
std::string threadsChosenIn(const ThreadCase& c) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "(failed)";
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    cpu_set_t set = firstProcessors(c.processors);
    unsetenv("LP_NUM_THREADS");
    if (c.chosen) setenv("LP_NUM_THREADS", c.chosen, 1);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(1);
    if (c.room) limitAddressSpaceToRoom(c.room);
    fitDriverThreadsToAddressLimit();
    const char* result = getenv("LP_NUM_THREADS");
    std::string text = result ? result : "(unset)";
    _exit(write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(failed)";
  return text;
}

class DriverThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(DriverThreads, AreAsManyAsTheLimitHasRoomFor) {
  const ThreadCase& c = GetParam();
  cpu_set_t set = firstProcessors(c.processors);
  if (CPU_COUNT(&set) < c.processors) GTEST_SKIP() << "needs " << c.processors << " processors";
  EXPECT_EQ(threadsChosenIn(c), c.result ? c.result : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverThreads, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

}  // namespace
