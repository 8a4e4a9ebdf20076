// glibc's rand, as its random_r computes it from the default seed of 1 (the
// additive feedback generator of 34 words, x[i] = x[i-3] + x[i-31] modulo
// 2^32, its first 310 outputs dropped, each output x[i] >> 1).
#include <cstdint>

#include "app/app.h"

int glibcRandom() {
  static uint32_t words[34];
  static int next = -1;
  if (next < 0) {
    words[0] = 1;
    for (int i = 1; i < 31; ++i) {
      // 16807 x mod (2^31 - 1), as glibc forms it with signed words.
      const int32_t previous = static_cast<int32_t>(words[i - 1]);
      int32_t word = static_cast<int32_t>((16807 * static_cast<int64_t>(previous)) % 2147483647);
      if (word < 0) word += 2147483647;
      words[i] = static_cast<uint32_t>(word);
    }
    for (int i = 31; i < 34; ++i) words[i] = words[i - 31];
    next = 0;
    for (int i = 0; i < 310; ++i) glibcRandom();
  }
  // words[next] holds x[i - 34]: x[i] = x[i - 31] + x[i - 3].
  uint32_t value = words[(next + 3) % 34] + words[(next + 31) % 34];
  words[next] = value;
  next = (next + 1) % 34;
  return static_cast<int>(value >> 1);
}
