// Benchmark of the OBJ reader against tinyobjloader, the yardstick: load
// time, peak memory and throughput on generated torus meshes, how the time
// grows with the file size, and the time to the first frame split into
// reading, display-list compilation and the first render.
//
// Every load runs in a fresh child process (this program started again in a
// load mode), so that one load's heap does not flatter or burden the next
// and the child's peak resident memory is that load's alone. The two readers
// alternate, ours then tinyobjloader, round after round; ratios are taken
// per round and their median reported.
//
// Usage: obj_bench [--rounds N] [--data DIR] [--plot FILE] [--part reading|growth|frame]
//        obj_bench load ours|tinyobj|nothing FILE          one timed load
//        obj_bench frame FILE SMALL_SCENE_DIR              first-frame split (needs DISPLAY)
//        obj_bench firstframe SCENE_DIR                    whole first frame (needs DISPLAY)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <GL/glut.h>
#include <tiny_obj_loader.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "geom/geom.h"
#include "torus_mesh.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of this process: unlike the wall clock, it does not count
// the time that other programs on a busy machine take the processor away.
double processorTime() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double megabytes(double bytes) { return bytes / 1e6; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long fileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// ---- child modes ----

// The model is left allocated: the process ends right after, as the viewer
// keeps its meshes to the end.
void loadOurs(const char* path) {
  Model* model = loadObj(path, new Model);
  if (model->faces.empty()) fprintf(stderr, "no faces read from %s\n", path);
}

void loadTinyobj(const char* path) {
  auto* attrib = new tinyobj::attrib_t;
  auto* shapes = new std::vector<tinyobj::shape_t>;
  auto* materials = new std::vector<tinyobj::material_t>;
  std::string warn, err;
  bool ok = tinyobj::LoadObj(attrib, shapes, materials, &warn, &err, path, nullptr, false);
  if (!ok || shapes->empty()) fprintf(stderr, "tinyobjloader failed on %s: %s\n", path, err.c_str());
}

// Prints the wall-clock and the processor time of one load.
int runLoad(const std::string& reader, const char* path) {
  double start = now(), startProcessor = processorTime();
  if (reader == "ours") loadOurs(path);
  else if (reader == "tinyobj") loadTinyobj(path);
  else if (reader != "nothing") return 2;
  printf("%.9f %.9f\n", now() - start, processorTime() - startProcessor);
  return 0;
}

void openViewerWindow() {
  int argc = 1;
  char name[] = "obj_bench";
  char* argv[] = {name, nullptr};
  openWindow(&argc, argv);
  initGL();
}

// The cow's first-frame build, step by step: the whole scene is first built
// and drawn once with a small cow (so cameras, ground and the pipeline's
// shaders exist), then the big mesh is read, compiled into a list that
// replaces the cow's, and drawn in the next frame. Prints the three times.
int runFrame(const char* path, const char* smallMeshFolder) {
  if (chdir(smallMeshFolder) != 0) return 2;
  openViewerWindow();
  display();
  glFinish();
  double start = now();
  Model* model = loadObj(path, new Model);
  double loaded = now();
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  drawModel(model);
  glEndList();
  glFinish();
  double compiled = now();
  cowModel = model;
  cowList = list;
  display();
  glFinish();
  double rendered = now();
  printf("%.9f %.9f %.9f\n", loaded - start, compiled - loaded, rendered - compiled);
  return 0;
}

// The real first frame in a folder whose cow.obj is the big mesh: the total
// that the split above should add up to.
int runFirstFrame(const char* meshFolder) {
  if (chdir(meshFolder) != 0) return 2;
  openViewerWindow();
  double start = now();
  display();
  glFinish();
  printf("%.9f\n", now() - start);
  return 0;
}

// ---- the whole run ----

struct ChildResult {
  std::vector<double> numbers;  // what the child printed
  double peakMegabytes;         // its peak resident memory
};

ChildResult runChild(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "child %s %s failed\n", args[1].c_str(), args.size() > 2 ? args[2].c_str() : "");
    exit(1);
  }
  ChildResult result{{}, usage.ru_maxrss / 1024.0};
  for (char* p = text.data();;) {
    char* end;
    double x = strtod(p, &end);
    if (end == p) break;
    result.numbers.push_back(x);
    p = end;
  }
  return result;
}

struct Options {
  int rounds = 7;
  std::string data = "/tmp/obj_bench";
  std::string plot = "";
  std::string part = "all";  // reading, growth, frame or all
};

// What the rounds of one file measured, load by load.
struct Samples {
  std::vector<double> ours, tiny, timeRatios, oursProcessor, processorRatios, oursPeaks, tinyPeaks, peakRatios;
};

// One round: our load, then tinyobjloader's, of the same file.
void addRound(Samples& s, const std::string& path) {
  ChildResult a = runChild({"obj_bench", "load", "ours", path});
  ChildResult b = runChild({"obj_bench", "load", "tinyobj", path});
  s.ours.push_back(a.numbers.at(0));
  s.tiny.push_back(b.numbers.at(0));
  s.timeRatios.push_back(a.numbers[0] / b.numbers[0]);
  s.oursProcessor.push_back(a.numbers.at(1));
  s.processorRatios.push_back(a.numbers[1] / b.numbers.at(1));
  s.oursPeaks.push_back(a.peakMegabytes);
  s.tinyPeaks.push_back(b.peakMegabytes);
  s.peakRatios.push_back(a.peakMegabytes / b.peakMegabytes);
}

// Medians of the samples.
struct Comparison {
  double oursSeconds, tinySeconds, timeRatio;
  double oursProcessorSeconds, processorTimeRatio;
  double oursPeak, tinyPeak, peakRatio;
};

Comparison summarize(const Samples& s) {
  return {median(s.ours),          median(s.tiny),      median(s.timeRatios), median(s.oursProcessor),
          median(s.processorRatios), median(s.oursPeaks), median(s.tinyPeaks), median(s.peakRatios)};
}

std::string makeMesh(const Options& o, const std::string& name, TorusGrid grid, TorusForm form) {
  // Made once and kept; written under another name first, so that an
  // interrupted run leaves no half-written mesh behind to be reused.
  std::string path = o.data + "/" + name, part = path + ".part";
  if (fileSize(path) > 0) return path;
  if (!writeTorusFile(part, grid, form) || rename(part.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  return path;
}

const char* formName(TorusForm form) {
  switch (form) {
    case TorusForm::triangles: return "triangles v//vn";
    case TorusForm::texturedTriangles: return "triangles v/vt/vn";
    case TorusForm::quads: return "quads v//vn";
  }
  return "";
}

void compareReaders(const Options& o) {
  struct Case {
    long faces;
    TorusForm form;
    const char* file;
  };
  const Case cases[] = {{1000000, TorusForm::triangles, "tri-vn-1m.obj"},
                        {1000000, TorusForm::texturedTriangles, "tri-vtvn-1m.obj"},
                        {500000, TorusForm::quads, "quad-vn-500k.obj"}};
  double baseline = runChild({"obj_bench", "load", "nothing", "-"}).peakMegabytes;
  printf("## Reading: ours against tinyobjloader (%d rounds, medians)\n\n", o.rounds);
  printf("| file | faces | MB | ours s | tinyobj s | time ratio | processor-time ratio | ours MB/s "
         "| tinyobj MB/s | ours peak MB | tinyobj peak MB | memory ratio |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    std::string path = makeMesh(o, c.file, torusGridFor(c.faces, c.form), c.form);
    double mb = megabytes(static_cast<double>(fileSize(path)));
    Samples samples;
    for (int r = 0; r < o.rounds; ++r) addRound(samples, path);
    Comparison r = summarize(samples);
    printf("| %s | %ld | %.1f | %.3f | %.3f | **%.3f** | %.3f | %.0f | %.0f | %.1f | %.1f | **%.3f** |\n",
           formName(c.form), c.faces, mb, r.oursSeconds, r.tinySeconds, r.timeRatio, r.processorTimeRatio,
           mb / r.oursSeconds, mb / r.tinySeconds, r.oursPeak, r.tinyPeak, r.peakRatio);
    fflush(stdout);
  }
  printf("\nPeak memory is the child's maximum resident set, including %.1f MB that the "
         "bench program holds before it reads anything.\n\n",
         baseline);
}

// How far the time per MB strays from its median over the sizes.
void printSpread(const char* clock, const std::vector<double>& sizesMb, const std::vector<double>& perMb) {
  double typical = median(perMb), low = 0, high = 0;
  for (double t : perMb) {
    low = std::min(low, t / typical - 1);
    high = std::max(high, t / typical - 1);
  }
  printf("\nOur %s per MB from %.1f MB to %.1f MB: median over the sizes %.3f ms/MB, the sizes within %+.0f%% to "
         "%+.0f%% of it; the largest file takes %.2f times the time per MB of the smallest.\n",
         clock, sizesMb.front(), sizesMb.back(), 1000 * typical, 100 * low, 100 * high, perMb.back() / perMb.front());
}

// Counts what is written to it and keeps nothing.
struct CountingBuffer : std::streambuf {
  long bytes = 0;
  int overflow(int c) override {
    ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
};

long torusBytes(TorusGrid grid, TorusForm form) {
  CountingBuffer counter;
  std::ostream out(&counter);
  writeTorus(out, grid, form);
  return counter.bytes;
}

// The grid whose file comes closest to the size: the index numbers lengthen
// with the mesh, so the bytes per face are found by trying.
TorusGrid gridForMegabytes(double megabytes, TorusForm form) {
  long faces = 10000;
  TorusGrid grid = torusGridFor(faces, form);
  for (int step = 0; step < 3; ++step) {
    faces = static_cast<long>(static_cast<double>(faces) * megabytes * 1e6 / static_cast<double>(torusBytes(grid, form)));
    grid = torusGridFor(faces, form);
  }
  return grid;
}

// Load time against file size, triangles v//vn, from 1 MB to 300 MB. Each
// round loads every size, in a shuffled order, so that a busier or quieter
// spell of the machine falls on all sizes alike; small files get several
// loads per round, their loads being short and easily disturbed.
void measureGrowth(const Options& o) {
  const double sizes[] = {1, 3, 10, 30, 100, 300};
  const size_t n = sizeof sizes / sizeof sizes[0];
  std::vector<std::string> paths;
  std::vector<long> faces;
  for (double target : sizes) {
    TorusGrid grid = gridForMegabytes(target, TorusForm::triangles);
    paths.push_back(makeMesh(o, "size-" + std::to_string(static_cast<int>(target)) + "mb.obj", grid,
                             TorusForm::triangles));
    faces.push_back(torusFaceCount(grid, TorusForm::triangles));
  }
  std::vector<size_t> round;
  for (size_t i = 0; i < n; ++i) round.insert(round.end(), std::max(1, static_cast<int>(10 / sizes[i])), i);
  std::vector<Samples> samples(n);
  std::mt19937 random(1);
  for (int r = 0; r < o.rounds; ++r) {
    std::shuffle(round.begin(), round.end(), random);
    for (size_t i : round) addRound(samples[i], paths[i]);
  }

  FILE* plot = o.plot.empty() ? nullptr : fopen(o.plot.c_str(), "w");
  if (plot) fprintf(plot, "# MB ours_s tinyobj_s\n");
  std::vector<double> sizesMb, oursPerMb, oursProcessorPerMb, oursFastestPerMb;
  printf("## Load time against file size (triangles v//vn, %d rounds, medians)\n\n", o.rounds);
  printf("| MB | faces | bytes per face | ours s | ours ms/MB | ours processor ms/MB | ours µs per face | tinyobj s "
         "| tinyobj ms/MB | time ratio |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t i = 0; i < n; ++i) {
    double mb = megabytes(static_cast<double>(fileSize(paths[i])));
    Comparison r = summarize(samples[i]);
    double perFace = 1e6 / static_cast<double>(faces[i]);
    printf("| %.1f | %ld | %.1f | %.4f | %.3f | %.3f | %.3f | %.4f | %.3f | %.3f |\n", mb, faces[i], mb * perFace,
           r.oursSeconds, 1000 * r.oursSeconds / mb, 1000 * r.oursProcessorSeconds / mb, r.oursSeconds * perFace,
           r.tinySeconds, 1000 * r.tinySeconds / mb, r.timeRatio);
    if (plot) fprintf(plot, "%.3f %.6f %.6f\n", mb, r.oursSeconds, r.tinySeconds);
    sizesMb.push_back(mb);
    oursPerMb.push_back(r.oursSeconds / mb);
    oursProcessorPerMb.push_back(r.oursProcessorSeconds / mb);
    oursFastestPerMb.push_back(*std::min_element(samples[i].oursProcessor.begin(), samples[i].oursProcessor.end()) / mb);
  }
  if (plot) fclose(plot);
  printSpread("median wall-clock time", sizesMb, oursPerMb);
  printSpread("median processor time", sizesMb, oursProcessorPerMb);
  // The fastest load shows the reader's own cost best on a shared machine,
  // where other work can only ever slow a load down.
  printSpread("fastest processor time", sizesMb, oursFastestPerMb);
  printf("\n");
}

std::string makeFolder(const std::string& path, const std::string& cow, const std::string& camera) {
  mkdir(path.c_str(), 0755);
  std::remove((path + "/cow.obj").c_str());
  std::remove((path + "/camera.obj").c_str());
  if (symlink(cow.c_str(), (path + "/cow.obj").c_str()) != 0 ||
      symlink(camera.c_str(), (path + "/camera.obj").c_str()) != 0) {
    fprintf(stderr, "cannot make %s\n", path.c_str());
    exit(1);
  }
  return path;
}

void measureFirstFrame(const Options& o) {
  if (!getenv("DISPLAY")) {
    printf("## Time to the first frame\n\nNot measured: no X display.\n\n");
    return;
  }
  std::string big = makeMesh(o, "tri-vn-1m.obj", torusGridFor(1000000, TorusForm::triangles), TorusForm::triangles);
  std::string small = makeMesh(o, "small.obj", torusGridFor(200, TorusForm::triangles), TorusForm::triangles);
  std::string smallFolder = makeFolder(o.data + "/small-scene", small, small);
  std::string bigFolder = makeFolder(o.data + "/big-scene", big, small);
  std::vector<double> load, compile, render, total;
  for (int r = 0; r < o.rounds; ++r) {
    ChildResult split = runChild({"obj_bench", "frame", big, smallFolder});
    load.push_back(split.numbers.at(0));
    compile.push_back(split.numbers.at(1));
    render.push_back(split.numbers.at(2));
    total.push_back(runChild({"obj_bench", "firstframe", bigFolder}).numbers.at(0));
  }
  printf("## Time to the first frame (cow.obj = 1,000,000 triangles v//vn, %d rounds, medians)\n\n", o.rounds);
  printf("The split: the scene is first built and drawn with a small cow, then loadObj of the big mesh, its\n"
         "display-list compilation (glNewList, drawModel, glEndList, glFinish) and the next display() with\n"
         "glFinish are timed. The whole first frame: display() on frame 0 with the big cow.obj, which builds\n"
         "everything, then glFinish. Mesa's software renderer under Xvfb.\n\n");
  printf("| loadObj s | display-list compile s | first render s | sum s | whole first frame s |\n");
  printf("|---|---|---|---|---|\n");
  printf("| %.3f | %.3f | %.3f | %.3f | %.3f |\n\n", median(load), median(compile), median(render),
         median(load) + median(compile) + median(render), median(total));
}

int runAll(Options o) {
  // The scene folders link to the meshes, and the children run in them.
  mkdir(o.data.c_str(), 0755);
  char* data = realpath(o.data.c_str(), nullptr);
  if (!data) return fprintf(stderr, "cannot use %s\n", o.data.c_str()), 1;
  o.data = data;
  free(data);
  if (o.part == "all" || o.part == "reading") compareReaders(o);
  if (o.part == "all" || o.part == "growth") measureGrowth(o);
  if (o.part == "all" || o.part == "frame") measureFirstFrame(o);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "load") return runLoad(args[1], args[2].c_str());
  if (args.size() == 3 && args[0] == "frame") return runFrame(args[1].c_str(), args[2].c_str());
  if (args.size() == 2 && args[0] == "firstframe") return runFirstFrame(args[1].c_str());
  Options o;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rounds") o.rounds = std::max(1, atoi(args[i + 1].c_str()));
    else if (args[i] == "--data") o.data = args[i + 1];
    else if (args[i] == "--plot") o.plot = args[i + 1];
    else if (args[i] == "--part") o.part = args[i + 1];
    else return fprintf(stderr, "unknown option %s\n", args[i].c_str()), 2;
  }
  return runAll(o);
}
