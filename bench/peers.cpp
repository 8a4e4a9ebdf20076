// fast_obj and rapidobj as the benchmark's peers. rapidobj runs twice: with
// its own threads (one per processor), and with the process pinned to one
// processor, which leaves its threads taking turns on a single core and so
// measures it on the same processor time as the single-threaded readers.
#include "peers.h"

#include <sched.h>

#include <cstdio>

#include <fast_obj.h>
#include <rapidobj/rapidobj.hpp>

namespace {

bool loadFastObj(const char* path) {
  fastObjMesh* mesh = fast_obj_read(path);
  return mesh && mesh->face_count > 0;
}

bool loadRapidobj(const char* path) {
  auto* result = new rapidobj::Result(rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore()));
  if (result->error) fprintf(stderr, "rapidobj: %s\n", result->error.code.message().c_str());
  return !result->error && !result->shapes.empty();
}

bool loadRapidobjOneCore(const char* path) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
  return loadRapidobj(path);
}

}  // namespace

const std::vector<PeerReader>& peerReaders() {
  static const std::vector<PeerReader> peers = {
      {"fast_obj", "fast_obj", loadFastObj},
      {"rapidobj", "rapidobj", loadRapidobj},
      {"rapidobj1", "rapidobj one core", loadRapidobjOneCore},
  };
  return peers;
}
