// The browser's rand against glibc's own: the same numbers from the same
// default seed, so that r picks the same axes in the same order.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/app.h"

TEST(GlibcRandom, IsGlibcsRandFromItsDefaultSeed) {
  // Well past the 34 words the generator keeps, so that every word has been
  // fed back many times.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(glibcRandom(), rand()) << "number " << i;
}
