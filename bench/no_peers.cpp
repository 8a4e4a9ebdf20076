// The benchmark built without the peers' sources: tinyobjloader only.
#include "peers.h"

const std::vector<PeerReader>& peerReaders() {
  static const std::vector<PeerReader> none;
  return none;
}
