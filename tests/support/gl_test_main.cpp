// The main of the tests that draw: the process's one window, then the tests.
#include <cstdio>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "support/gl_test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  openTestWindow();
  int result = RUN_ALL_TESTS();
  // Leave no drawing pending for the exit handlers: the software driver
  // cannot flush it once its compiler has been torn down.
  glFinish();
  return result;
}
