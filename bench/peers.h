// The other OBJ readers that the benchmark can measure beside tinyobjloader,
// built from their own sources when the build is given their folder
// (VARNHOLT_PEERS_DIR); without it the list is empty.
#pragma once

#include <vector>

struct PeerReader {
  const char* name;   // the child's load mode, e.g. "fast_obj"
  const char* label;  // how tables and the plot name it
  // Reads the file and keeps the result, as the viewer keeps its meshes;
  // false if the reader failed.
  bool (*load)(const char* path);
};

const std::vector<PeerReader>& peerReaders();
