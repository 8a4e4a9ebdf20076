// adviseHugePages on Linux: which pages of a range are marked for huge pages,
// as the kernel shows its mappings' flags in /proc/self/smaps ("hg").
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "geom/geom.h"

namespace {

const uintptr_t mebibyte = uintptr_t(1) << 20;
const uintptr_t hugePage = 2 * mebibyte;

using Range = std::pair<uintptr_t, uintptr_t>;  // [first, second)

// The parts of [begin, end) that the kernel has marked for huge pages.
std::vector<Range> markedIn(uintptr_t begin, uintptr_t end) {
  std::vector<Range> marked;
  std::ifstream smaps("/proc/self/smaps");
  uintptr_t from = 0, to = 0;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "VmFlags:") {
      bool huge = false;
      for (std::string flag; words >> flag;) huge = huge || flag == "hg";
      uintptr_t a = std::max(from, begin), b = std::min(to, end);
      if (huge && a < b) {
        if (!marked.empty() && marked.back().second == a)
          marked.back().second = b;
        else
          marked.push_back({a, b});
      }
    } else if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
      // A mapping's first line: "from-to perms offset ...", in hexadecimal.
      from = std::stoull(first.substr(0, first.find('-')), nullptr, 16);
      to = std::stoull(first.substr(first.find('-') + 1), nullptr, 16);
    }
  }
  return marked;
}

struct AdviceCase {
  const char* name;
  uintptr_t offset;  // of the range, from a huge-page boundary
  uintptr_t size;
  std::vector<Range> marked;  // from the same boundary
};

// Only the whole huge pages inside the range: those at its ends also hold
// what lies beside it.
TEST(AdviseHugePages, MarksTheWholeHugePagesInsideTheRangeOnly) {
  if (access("/sys/kernel/mm/transparent_hugepage", F_OK) != 0)
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  const AdviceCase cases[] = {
      {"from a boundary to a boundary", 0, 2 * hugePage, {{0, 2 * hugePage}}},
      {"ends inside huge pages", mebibyte + 100, 3 * hugePage, {{hugePage, 3 * hugePage}}},
      {"less than a whole huge page between boundaries", mebibyte, hugePage, {}},
  };
  for (const AdviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for the range and a huge page either side, from a boundary.
    const size_t mapped = 8 * hugePage;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    uintptr_t base = (reinterpret_cast<uintptr_t>(block) + 2 * hugePage - 1) & ~(hugePage - 1);
    adviseHugePages(reinterpret_cast<void*>(base + c.offset), c.size);
    std::vector<Range> expected;
    for (const Range& r : c.marked) expected.push_back({base + r.first, base + r.second});
    EXPECT_EQ(markedIn(reinterpret_cast<uintptr_t>(block), reinterpret_cast<uintptr_t>(block) + mapped), expected);
    munmap(block, mapped);
  }
}

}  // namespace
