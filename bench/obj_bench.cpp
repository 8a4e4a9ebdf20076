// Benchmark of the OBJ reader against other readers: tinyobjloader, the
// yardstick that is always there, and fast_obj and rapidobj when the build is
// given their sources (peers.h). Load time, peak memory and throughput on
// generated meshes, how the time grows with the file size, the fitting tool
// against the reader on one file, and the time to the first frame split into
// reading, display-list compilation and the first render.
//
// Every load runs in a fresh child process (this program started again in a
// load mode), so that one load's heap does not flatter or burden the next
// and the child's peak resident memory is that load's alone. Ours and each
// other reader take turns, round after round in a run of their own and in
// an order shuffled each round; ratios (ours / the peer's) are taken per
// round and their minimum, median and maximum reported.
//
// Usage: obj_bench [--rounds N] [--data DIR] [--plot FILE] [--part reading|growth|fit|frame]
//                  [--kinds KIND,...] [--readers READER,...]
//        obj_bench load ours|tinyobj|PEER|fit|nothing FILE   one timed load (fit: the
//                                                        fitting tool, into FILE.fitted)
//        obj_bench frame FILE SMALL_SCENE_DIR            first-frame split (needs DISPLAY)
//        obj_bench firstframe SCENE_DIR                  whole first frame (needs DISPLAY)
// KIND is one of tri-vn, tri-vtvn, quad-vn, torus-300mb, sphere-crlf (all by
// default); READER names the peers to run (tinyobj, fast_obj, rapidobj,
// rapidobj1; all that were built by default). For a quick look at one file:
//        obj_bench --part reading --rounds 9 --kinds sphere-crlf --readers fast_obj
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
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glut.h>
#include <tiny_obj_loader.h>

#include "app/app.h"
#include "app/viewer_state.h"
#include "fit/fit.h"
#include "geom/geom.h"
#include "peers.h"
#include "sphere_mesh.h"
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
bool loadOurs(const char* path) {
  Model* model = loadObj(path, new Model);
  return !model->faces.empty();
}

bool loadTinyobj(const char* path) {
  auto* attrib = new tinyobj::attrib_t;
  auto* shapes = new std::vector<tinyobj::shape_t>;
  auto* materials = new std::vector<tinyobj::material_t>;
  std::string warn, err;
  bool ok = tinyobj::LoadObj(attrib, shapes, materials, &warn, &err, path, nullptr, false);
  if (!ok) fprintf(stderr, "tinyobjloader: %s\n", err.c_str());
  return ok && !shapes->empty();
}

// Runs the named reader; false if there is no such reader or it failed.
bool loadWith(const std::string& reader, const char* path) {
  if (reader == "ours") return loadOurs(path);
  if (reader == "tinyobj") return loadTinyobj(path);
  if (reader == "fit") return fitObj(path, (std::string(path) + ".fitted").c_str()) == 0;
  if (reader == "nothing") return true;
  for (const PeerReader& peer : peerReaders())
    if (reader == peer.name) return peer.load(path);
  return false;
}

// Prints the wall-clock and the processor time of one load.
int runLoad(const std::string& reader, const char* path) {
  double start = now(), startProcessor = processorTime();
  if (!loadWith(reader, path)) {
    fprintf(stderr, "%s could not read %s\n", reader.c_str(), path);
    return 2;
  }
  printf("%.9f %.9f\n", now() - start, processorTime() - startProcessor);
  return 0;
}

// The viewer's set-up, as its main does it.
void openViewerWindow() {
  keepFreedHeap();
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
    fprintf(stderr, "child %s %s %s failed\n", args[1].c_str(), args.size() > 2 ? args[2].c_str() : "",
            args.size() > 3 ? args[3].c_str() : "");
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

// A reader as the tables name it; "ours" is always the first.
struct Reader {
  std::string name;   // the child's load mode
  std::string label;  // column heading
};

struct Options {
  int rounds = 9;
  std::string data = "/tmp/obj_bench";
  std::string plot = "";
  std::string part = "all";     // reading, growth, frame or all
  std::vector<std::string> kinds;  // file kinds of the reading part; empty: all
  std::vector<Reader> readers;     // ours, then the peers that run
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Ours, tinyobjloader and the peers that were built, or those of them named.
std::vector<Reader> chooseReaders(const std::vector<std::string>& names) {
  std::vector<Reader> all = {{"ours", "ours"}, {"tinyobj", "tinyobjloader"}};
  for (const PeerReader& peer : peerReaders()) all.push_back({peer.name, peer.label});
  std::vector<Reader> chosen = {all[0]};
  for (size_t i = 1; i < all.size(); ++i)
    if (names.empty() || listed(names, all[i].name)) chosen.push_back(all[i]);
  return chosen;
}

// What the rounds of one file measured, per reader (index as in
// Options::readers) and load by load; the ratios are ours over that reader's,
// per round, and index 0 of them stays empty.
struct Samples {
  std::vector<std::vector<double>> seconds, processor, peaks, timeRatios, processorRatios, peakRatios;
  explicit Samples(size_t readers)
      : seconds(readers), processor(readers), peaks(readers), timeRatios(readers), processorRatios(readers),
        peakRatios(readers) {}
};

// One round: each of the given readers (indices into Options::readers, ours
// first) once on the same file, in an order shuffled afresh each round (from
// a fixed seed), so that no reader always follows the same one: on this
// machine a load takes up to a fifth longer or shorter by what ran just
// before it, and a fixed order would weigh that on some readers only.
void addRound(Samples& s, const Options& o, const std::string& path, std::vector<size_t> readers,
              std::mt19937& random) {
  std::vector<ChildResult> results(o.readers.size());
  std::vector<size_t> order = readers;
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i : order) results[i] = runChild({"obj_bench", "load", o.readers[i].name, path});
  for (size_t i : readers) {
    s.seconds[i].push_back(results[i].numbers.at(0));
    s.processor[i].push_back(results[i].numbers.at(1));
    s.peaks[i].push_back(results[i].peakMegabytes);
    if (i == 0) continue;
    s.timeRatios[i].push_back(results[0].numbers[0] / results[i].numbers[0]);
    s.processorRatios[i].push_back(results[0].numbers[1] / results[i].numbers[1]);
    s.peakRatios[i].push_back(results[0].peakMegabytes / results[i].peakMegabytes);
  }
}

std::vector<size_t> allReaders(const Options& o) {
  std::vector<size_t> all(o.readers.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

// "min / **median** / max" of per-round ratios.
std::string spread(const std::vector<double>& ratios) {
  char text[64];
  snprintf(text, sizeof text, "%.3f / **%.3f** / %.3f", *std::min_element(ratios.begin(), ratios.end()),
           median(ratios), *std::max_element(ratios.begin(), ratios.end()));
  return text;
}

// Made once and kept; written under another name first, so that an
// interrupted run leaves no half-written mesh behind to be reused.
std::string makeMesh(const Options& o, const std::string& name, const std::function<bool(const std::string&)>& write) {
  std::string path = o.data + "/" + name, part = path + ".part";
  if (fileSize(path) > 0) return path;
  if (!write(part) || rename(part.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  return path;
}

std::string makeTorus(const Options& o, const std::string& name, TorusGrid grid, TorusForm form) {
  return makeMesh(o, name, [&](const std::string& path) { return writeTorusFile(path, grid, form); });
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

long bytesWritten(const std::function<void(std::ostream&)>& write) {
  CountingBuffer counter;
  std::ostream out(&counter);
  write(out);
  return counter.bytes;
}

// The number of faces whose file comes closest to the size: the index
// numbers lengthen with the mesh, so the bytes per face are found by trying.
long facesForMegabytes(double megabytes, const std::function<long(long faces)>& bytesFor) {
  long faces = 10000;
  for (int step = 0; step < 3; ++step)
    faces = static_cast<long>(static_cast<double>(faces) * megabytes * 1e6 / static_cast<double>(bytesFor(faces)));
  return faces;
}

TorusGrid torusGridForMegabytes(double megabytes, TorusForm form) {
  long faces = facesForMegabytes(megabytes, [form](long f) {
    return bytesWritten([&](std::ostream& out) { writeTorus(out, torusGridFor(f, form), form); });
  });
  return torusGridFor(faces, form);
}

SphereGrid sphereGridForMegabytes(double megabytes) {
  long faces = facesForMegabytes(megabytes, [](long f) {
    return bytesWritten([&](std::ostream& out) { writeNoisySphere(out, sphereGridFor(f)); });
  });
  return sphereGridFor(faces);
}

std::string torusOfMegabytes(const Options& o, double megabytes) {
  return makeTorus(o, "size-" + std::to_string(static_cast<int>(megabytes)) + "mb.obj",
                   torusGridForMegabytes(megabytes, TorusForm::triangles), TorusForm::triangles);
}

// The five kinds of file that the reading part compares on.
struct FileKind {
  const char* key;    // its name for --kinds
  const char* label;  // the table's
  std::function<std::string(const Options&)> make;  // writes it if needed, gives its path
};

long facesIn(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return 0;
  long faces = 0;
  bool lineStart = true;
  char block[1 << 16];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;)
    for (size_t i = 0; i < n; ++i) {
      if (lineStart && block[i] == 'f') ++faces;
      lineStart = block[i] == '\n';
    }
  fclose(file);
  return faces;
}

const std::vector<FileKind>& fileKinds() {
  static const std::vector<FileKind> kinds = {
      {"tri-vn", "triangles v//vn",
       [](const Options& o) {
         return makeTorus(o, "tri-vn-1m.obj", torusGridFor(1000000, TorusForm::triangles), TorusForm::triangles);
       }},
      {"tri-vtvn", "triangles v/vt/vn",
       [](const Options& o) {
         return makeTorus(o, "tri-vtvn-1m.obj", torusGridFor(1000000, TorusForm::texturedTriangles),
                          TorusForm::texturedTriangles);
       }},
      {"quad-vn", "quads v//vn",
       [](const Options& o) {
         return makeTorus(o, "quad-vn-500k.obj", torusGridFor(500000, TorusForm::quads), TorusForm::quads);
       }},
      {"torus-300mb", "torus of 300 MB, triangles v//vn", [](const Options& o) { return torusOfMegabytes(o, 300); }},
      {"sphere-crlf", "noisy sphere, CR LF, %.9g, triangles v//vn",
       [](const Options& o) {
         SphereGrid grid = sphereGridForMegabytes(215);
         return makeMesh(o, "sphere-crlf-215mb.obj",
                         [&](const std::string& path) { return writeNoisySphereFile(path, grid); });
       }},
  };
  return kinds;
}

// A table's header row and rule: the first columns as given (count of
// them), then each other reader's time and our time over it.
void printTimeAndRatioHeader(const Options& o, const char* firstColumns, int count) {
  printf("%s", firstColumns);
  for (size_t i = 1; i < o.readers.size(); ++i)
    printf(" %s s | ours / %s |", o.readers[i].label.c_str(), o.readers[i].label.c_str());
  printf("\n|");
  for (int k = 0; k < count; ++k) printf("---|");
  for (size_t i = 1; i < o.readers.size(); ++i) printf("---|---|");
  printf("\n");
}

void printReadingHeader(const Options& o) {
  printf("## Reading: ours against each reader (%d rounds)\n\n", o.rounds);
  printf("Time ratio: our load time over the other reader's, per round; min / **median** / max over the rounds.\n"
         "Ours and each reader take turns in a run of their own, in an order shuffled each round.\n\n");
  printTimeAndRatioHeader(o, "| file | faces | MB | ours s | ours MB/s |", 5);
}

// Processor time and peak memory of the same loads, medians.
void printResourceTable(const Options& o, const std::vector<std::string>& labels, const std::vector<Samples>& all) {
  printf("\n## Processor time and peak memory (medians of the same loads)\n\n");
  printf("| file | ours processor s |");
  for (size_t i = 1; i < o.readers.size(); ++i) printf(" processor ours / %s |", o.readers[i].label.c_str());
  printf(" ours peak MB |");
  for (size_t i = 1; i < o.readers.size(); ++i) printf(" %s peak MB | memory ours / %s |", o.readers[i].label.c_str(),
                                                     o.readers[i].label.c_str());
  printf("\n|---|---|");
  for (size_t i = 1; i < o.readers.size(); ++i) printf("---|");
  printf("---|");
  for (size_t i = 1; i < o.readers.size(); ++i) printf("---|---|");
  printf("\n");
  for (size_t k = 0; k < all.size(); ++k) {
    const Samples& s = all[k];
    printf("| %s | %.3f |", labels[k].c_str(), median(s.processor[0]));
    for (size_t i = 1; i < o.readers.size(); ++i) printf(" %.3f |", median(s.processorRatios[i]));
    printf(" %.1f |", median(s.peaks[0]));
    for (size_t i = 1; i < o.readers.size(); ++i) printf(" %.1f | %.3f |", median(s.peaks[i]), median(s.peakRatios[i]));
    printf("\n");
  }
}

void compareReaders(const Options& o) {
  double baseline = runChild({"obj_bench", "load", "nothing", "-"}).peakMegabytes;
  std::vector<std::string> labels;
  std::vector<Samples> all;
  printReadingHeader(o);
  for (const FileKind& kind : fileKinds()) {
    if (!o.kinds.empty() && !listed(o.kinds, kind.key)) continue;
    std::string path = kind.make(o);
    double mb = megabytes(static_cast<double>(fileSize(path)));
    // Ours against each reader in a run of its own, the two taking turns: a
    // third reader's loads would set the conditions for both. (After a load
    // that used much memory, the next one on this machine is slower, the
    // more so the more memory it needs; tinyobjloader's load and rapidobj's
    // threads would weigh on one comparison with what belongs to another.)
    Samples s(o.readers.size());
    std::mt19937 random(1);
    for (size_t i = 1; i < o.readers.size(); ++i)
      for (int r = 0; r < o.rounds; ++r) addRound(s, o, path, {0, i}, random);
    printf("| %s | %ld | %.1f | %.3f | %.0f |", kind.label, facesIn(path), mb, median(s.seconds[0]),
           mb / median(s.seconds[0]));
    for (size_t i = 1; i < o.readers.size(); ++i) printf(" %.3f | %s |", median(s.seconds[i]), spread(s.timeRatios[i]).c_str());
    printf("\n");
    fflush(stdout);
    labels.push_back(kind.label);
    all.push_back(s);
  }
  printResourceTable(o, labels, all);
  printf("\nPeak memory is the child's maximum resident set, including %.1f MB that the "
         "bench program holds before it reads anything.\n\n",
         baseline);
}

// The fitting tool (its two passes and the whole copy written) on the
// million-triangle file against loadObj on it, the two taking turns in a
// shuffled order round by round, each in a fresh process.
void compareFit(const Options& o) {
  std::string path = fileKinds()[0].make(o);
  Options pair = o;
  pair.readers = {{"ours", "loadObj"}, {"fit", "varnholt-fit"}};
  Samples s(2);
  std::mt19937 random(1);
  for (int r = 0; r < o.rounds; ++r) addRound(s, pair, path, {0, 1}, random);
  // The rounds' ratios are loadObj over the tool; the table gives the tool over loadObj.
  std::vector<double> timeRatios, processorRatios;
  for (size_t r = 0; r < s.timeRatios[1].size(); ++r) {
    timeRatios.push_back(1 / s.timeRatios[1][r]);
    processorRatios.push_back(1 / s.processorRatios[1][r]);
  }
  printf("## The fitting tool against loadObj (%s, %d rounds)\n\n", fileKinds()[0].label, o.rounds);
  printf("varnholt-fit's work (fitObj: the box pass, the copy pass writing the fitted file, the rename) and\n"
         "loadObj on the same file, each in a fresh process; ratios are the tool's time over loadObj's, per round.\n"
         "Peak memory, as above, includes what the bench program holds before it reads anything.\n\n");
  printf("| file | faces | MB | loadObj s | varnholt-fit s | varnholt-fit / loadObj | processor varnholt-fit / loadObj "
         "| loadObj peak MB | varnholt-fit peak MB |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  printf("| %s | %ld | %.1f | %.3f | %.3f | %s | %s | %.1f | %.1f |\n\n", fileKinds()[0].label, facesIn(path),
         megabytes(static_cast<double>(fileSize(path))), median(s.seconds[0]), median(s.seconds[1]),
         spread(timeRatios).c_str(), spread(processorRatios).c_str(), median(s.peaks[0]), median(s.peaks[1]));
  fflush(stdout);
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

// Load time against file size, triangles v//vn, from 1 MB to 300 MB. Each
// round loads every size, in a shuffled order, so that a busier or quieter
// spell of the machine falls on all sizes alike; small files get several
// loads per round, their loads being short and easily disturbed.
void measureGrowth(const Options& o) {
  const double sizes[] = {1, 3, 10, 30, 100, 300};
  const size_t n = sizeof sizes / sizeof sizes[0];
  std::vector<std::string> paths;
  for (double target : sizes) paths.push_back(torusOfMegabytes(o, target));
  std::vector<size_t> round;
  for (size_t i = 0; i < n; ++i) round.insert(round.end(), std::max(1, static_cast<int>(10 / sizes[i])), i);
  std::vector<Samples> samples(n, Samples(o.readers.size()));
  std::mt19937 random(1);
  for (int r = 0; r < o.rounds; ++r) {
    std::shuffle(round.begin(), round.end(), random);
    for (size_t i : round) addRound(samples[i], o, paths[i], allReaders(o), random);
  }

  FILE* plot = o.plot.empty() ? nullptr : fopen(o.plot.c_str(), "w");
  if (plot) {
    fprintf(plot, "MB");
    for (const Reader& reader : o.readers) fprintf(plot, " \"%s\"", reader.label.c_str());
    fprintf(plot, "\n");
  }
  std::vector<double> sizesMb, oursPerMb, oursProcessorPerMb, oursFastestPerMb;
  printf("## Load time against file size (triangles v//vn, %d rounds, medians)\n\n", o.rounds);
  printTimeAndRatioHeader(o, "| MB | faces | bytes per face | ours s | ours ms/MB | ours processor ms/MB | ours µs per face |", 7);
  for (size_t i = 0; i < n; ++i) {
    const Samples& s = samples[i];
    double mb = megabytes(static_cast<double>(fileSize(paths[i])));
    long faces = facesIn(paths[i]);
    double perFace = 1e6 / static_cast<double>(faces), ours = median(s.seconds[0]);
    printf("| %.1f | %ld | %.1f | %.4f | %.3f | %.3f | %.3f |", mb, faces, mb * perFace, ours, 1000 * ours / mb,
           1000 * median(s.processor[0]) / mb, ours * perFace);
    for (size_t r = 1; r < o.readers.size(); ++r) printf(" %.4f | %.3f |", median(s.seconds[r]), median(s.timeRatios[r]));
    printf("\n");
    if (plot) {
      fprintf(plot, "%.3f", mb);
      for (size_t r = 0; r < o.readers.size(); ++r) fprintf(plot, " %.6f", median(s.seconds[r]));
      fprintf(plot, "\n");
    }
    sizesMb.push_back(mb);
    oursPerMb.push_back(ours / mb);
    oursProcessorPerMb.push_back(median(s.processor[0]) / mb);
    oursFastestPerMb.push_back(*std::min_element(s.processor[0].begin(), s.processor[0].end()) / mb);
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
  std::string big = fileKinds()[0].make(o);
  std::string small = makeTorus(o, "small.obj", torusGridFor(200, TorusForm::triangles), TorusForm::triangles);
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
  if (o.part == "all" || o.part == "fit") compareFit(o);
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
  std::vector<std::string> readerNames;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rounds") o.rounds = std::max(1, atoi(args[i + 1].c_str()));
    else if (args[i] == "--data") o.data = args[i + 1];
    else if (args[i] == "--plot") o.plot = args[i + 1];
    else if (args[i] == "--part") o.part = args[i + 1];
    else if (args[i] == "--kinds") o.kinds = splitList(args[i + 1]);
    else if (args[i] == "--readers") readerNames = splitList(args[i + 1]);
    else return fprintf(stderr, "unknown option %s\n", args[i].c_str()), 2;
  }
  if (args.size() % 2) return fprintf(stderr, "option %s needs a value\n", args.back().c_str()), 2;
  for (const std::string& kind : o.kinds)
    if (std::none_of(fileKinds().begin(), fileKinds().end(), [&](const FileKind& k) { return kind == k.key; }))
      return fprintf(stderr, "unknown file kind %s\n", kind.c_str()), 2;
  o.readers = chooseReaders(readerNames);
  for (const std::string& name : readerNames)
    if (std::none_of(o.readers.begin(), o.readers.end(), [&](const Reader& r) { return name == r.name; }))
      return fprintf(stderr, "reader %s is not built in (peers need VARNHOLT_PEERS_DIR)\n", name.c_str()), 2;
  return runAll(o);
}
