// keepFreedHeap: what the frames free stays in the heap for the next frame;
// shareOneHeapUnderAddressLimit: under a limit, one heap for all threads;
// heapHasRoomFor: whether the heap can still grow. Each test runs in a
// process of its own, so each starts from glibc's defaults and sets them
// once, as main does, and sets its own limits.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/address_limit.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool ownAllocator = true;  // the sanitizer's allocator, not glibc's
#else
const bool ownAllocator = false;
#endif

const size_t megabyte = 1 << 20;

const size_t pageSize = 4096;  // the smallest page x86-64 has

// A byte written in each page, so that its pages are really there. The stores
// go through a volatile pointer: a block that is only written and freed may
// be left out altogether by the optimiser, these stores may not.
void* touchedBlock(size_t size) {
  auto* bytes = static_cast<volatile unsigned char*>(malloc(size));
  if (bytes == nullptr) return nullptr;
  for (size_t i = 0; i < size; i += pageSize) bytes[i] = 1;
  return const_cast<unsigned char*>(bytes);
}

TEST(KeepFreedHeap, MemoryFreedAtTheTopOfTheHeapStaysInIt) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepFreedHeap();
  // Blocks below the default mapping threshold, as Mesa's per-frame ones,
  // and more of them than the heap's growth step of 64 MiB would keep.
  // The list is made first, so that it lies below them and the last block
  // borders the top of the heap.
  std::vector<void*> blocks;
  blocks.reserve(2048);
  for (int i = 0; i < 2048; ++i) blocks.push_back(touchedBlock(64 * 1024));
  size_t grown = mallinfo2().arena;
  ASSERT_GE(grown, 2048 * 64 * size_t{1024});
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
  EXPECT_GE(mallinfo2().arena, grown);
}

TEST(KeepFreedHeap, BlocksOfSomeMegabytesComeFromTheHeap) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepFreedHeap();
  size_t mapped = mallinfo2().hblks;
  size_t used = mallinfo2().uordblks;
  void* block = touchedBlock(24 * megabyte);
  EXPECT_EQ(mallinfo2().hblks, mapped);
  EXPECT_GE(mallinfo2().uordblks, used + 24 * megabyte);
  free(block);
}

TEST(KeepFreedHeap, TheHeapGrowsInLargeSteps) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepFreedHeap();
  size_t before = mallinfo2().arena;
  void* block = touchedBlock(megabyte);
  EXPECT_GE(mallinfo2().arena, before + 64 * megabyte);
  free(block);
}

// The heaps (glibc's arenas) that the allocator has made so far.
int heapCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  free(text);
  return count;
}

// The heaps there are once another thread has allocated.
int heapsAfterAnotherThreadAllocates() {
  std::thread([] { free(touchedBlock(4096)); }).join();
  return heapCount();
}

TEST(ShareOneHeapUnderAddressLimit, UnderALimitEveryThreadTakesTheOneHeap) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  limitAddressSpaceToRoom(size_t{1} << 30);
  shareOneHeapUnderAddressLimit();
  EXPECT_EQ(heapsAfterAnotherThreadAllocates(), 1);
}

TEST(ShareOneHeapUnderAddressLimit, WithoutALimitAThreadHasAHeapOfItsOwn) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  shareOneHeapUnderAddressLimit();
  EXPECT_EQ(heapsAfterAnotherThreadAllocates(), 2);
}

// glibc reads the user's choice when the process starts; set here, it
// still tells that the user chose.
TEST(ShareOneHeapUnderAddressLimit, TheUsersChoiceIsKept) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  limitAddressSpaceToRoom(size_t{1} << 30);
  const char* choices[][2] = {{"MALLOC_ARENA_MAX", "4"}, {"GLIBC_TUNABLES", "glibc.malloc.arena_max=4"}};
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice[0]);
    setenv(choice[0], choice[1], 1);
    shareOneHeapUnderAddressLimit();
    unsetenv(choice[0]);
    EXPECT_GE(heapsAfterAnotherThreadAllocates(), 2);
  }
}

// heapHasRoomFor asks the kernel for the address space the heap would grow
// by; what the heap's free top holds needs none.
TEST(HeapHasRoomFor, IsTheRoomThatTheLimitLeaves) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  limitAddressSpaceToRoom(64 * megabyte);
  EXPECT_TRUE(heapHasRoomFor(32 * megabyte));
  EXPECT_FALSE(heapHasRoomFor(96 * megabyte));
}

// The heap's memory is writable: a limit on data (ulimit -d) counts it too.
TEST(HeapHasRoomFor, IsTheRoomThatADataLimitLeaves) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  limitDataToRoom(64 * megabyte);
  EXPECT_TRUE(heapHasRoomFor(32 * megabyte));
  EXPECT_FALSE(heapHasRoomFor(96 * megabyte));
}

TEST(HeapHasRoomFor, CountsTheHeapsGrowthStep) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepFreedHeap();
  limitAddressSpaceToRoom(96 * megabyte);
  EXPECT_TRUE(heapHasRoomFor(16 * megabyte));
  // 48 MiB and the step of 64 MiB do not fit into 96 MiB.
  EXPECT_FALSE(heapHasRoomFor(48 * megabyte));
}

TEST(HeapHasRoomFor, TheFreeTopOfTheHeapNeedsNoRoom) {
  if (ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepFreedHeap();
  // Freed, the block stays in the heap as its top.
  void* block = touchedBlock(24 * megabyte);
  free(block);
  limitAddressSpaceToRoom(megabyte);
  EXPECT_TRUE(heapHasRoomFor(20 * megabyte));
  EXPECT_FALSE(heapHasRoomFor(256 * megabyte));
}

}  // namespace
