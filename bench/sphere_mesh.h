// A noisy sphere written as OBJ text the way some scanners and CAD exporters
// write it: CR LF line ends and numbers with nine significant digits in the
// shortest of fixed or exponent notation (printf's %.9g), so that many
// positions come out with exponents. A large mesh that exercises the slower
// paths of a reader, for the benchmark.
#pragma once

#include <ostream>
#include <string>

// rings bands of latitude, each cut into segments pieces round the axis:
// triangle fans at the two poles, two triangles per cell in between.
struct SphereGrid {
  int rings;
  int segments;
};

// The grid with about twice as many segments as rings and at least the given
// number of faces.
SphereGrid sphereGridFor(long faces);

long sphereFaceCount(SphereGrid grid);

// Writes the mesh with one position and one normal per grid point and
// triangles "v//vn"; the same grid always gives the same bytes.
void writeNoisySphere(std::ostream& out, SphereGrid grid);

// Writes the mesh to a file; false if it could not be written.
bool writeNoisySphereFile(const std::string& path, SphereGrid grid);
