// What the viewer does when its mesh files fail under it: a read that fails
// part-way through, and an entry swapped for a FIFO or a device between any
// check of the path and the open. The faults come from a library preloaded
// into the real program (support/file_faults.cpp).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/gl_test_support.h"

namespace {

struct FileFault {
  const char* name;
  const char* file;     // the file that fails
  const char* fault;    // what it does, as the library reads it
  const char* message;  // the viewer's one line on standard error
};

const FileFault fileFaults[] = {
    {"ReadErrorAfter64KiBOfTheCow", "cow.obj", "read-error:65536", "Cannot read file: cow.obj exiting.\n"},
    {"ReadErrorInTheCamera", "camera.obj", "read-error:4096", "Cannot read file: camera.obj exiting.\n"},
    {"FifoSwappedInAtOpen", "cow.obj", "fifo-at-open", "Cannot open file: cow.obj exiting.\n"},
    {"DeviceSwappedInAtOpen", "cow.obj", "device-at-open", "Cannot open file: cow.obj exiting.\n"},
};

void PrintTo(const FileFault& f, std::ostream* out) { *out << f.name; }

class FileFaults : public testing::TestWithParam<FileFault> {};

// Our own meshes are larger than the bytes that the read faults let through.
TEST_P(FileFaults, EndTheViewerWithTheMessage) {
  if (underWine()) GTEST_SKIP() << "the fault library is preloaded into Linux programs only";
  const FileFault& f = GetParam();
  MeshFolder folder(sourceText("data/cow.obj"), sourceText("data/camera.obj"));
  ViewerStart start;
  start.environment =
      faultEnvironment(FILE_FAULTS, {std::string("VARNHOLT_FAULT_FILE=") + f.file, std::string("VARNHOLT_FAULT=") + f.fault});
  ViewerSession viewer(folder.path(), ViewerSession::viewerBinary(), start);
  EXPECT_EQ(viewer.waitForExit(), 255);
  EXPECT_EQ(viewer.errorText(), f.message);
  EXPECT_EQ(viewer.remainingLines(), std::vector<std::string>{"Pixel depth = 8 : 8 : 8"});
}

INSTANTIATE_TEST_SUITE_P(Files, FileFaults, testing::ValuesIn(fileFaults),
                         [](const testing::TestParamInfo<FileFault>& info) { return std::string(info.param.name); });

}  // namespace
