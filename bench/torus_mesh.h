// Closed torus grids written as OBJ text: large meshes of a known shape for
// the reader's benchmark and its equivalence test.
#pragma once

#include <ostream>
#include <string>

// How the faces name their corners: triangles "v//vn", triangles "v/vt/vn",
// or quads "v//vn".
enum class TorusForm { triangles, texturedTriangles, quads };

// A grid of rings x sides cells around the torus. Each cell is one quad or
// two triangles; there is one position and one normal per grid point and,
// for the textured form, (rings + 1) x (sides + 1) texture coordinates
// (the seams carry their own).
struct TorusGrid {
  int rings;
  int sides;
};

// The most nearly square grid with at least the given number of faces.
TorusGrid torusGridFor(long faces, TorusForm form);

long torusFaceCount(TorusGrid grid, TorusForm form);

// Writes the mesh; corners are listed counter-clockwise seen from outside.
void writeTorus(std::ostream& out, TorusGrid grid, TorusForm form);

// Writes the mesh to a file; false if it could not be written.
bool writeTorusFile(const std::string& path, TorusGrid grid, TorusForm form);

