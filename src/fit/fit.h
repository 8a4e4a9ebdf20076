// The fitting tool: writes a copy of an OBJ file that the viewer shows well.
// The positions are moved and scaled uniformly so that the box of their
// finite coordinates is centred on the model origin and its longest side is
// as long as our cow's, and relative face-corner numbers are made absolute;
// every other byte is kept. The file is read as the viewer reads it (the
// line source and token reading of src/geom), so the box is the viewer's box.
#pragma once

// The longest side of the fitted box, in scene units: our cow's length.
const double fittedSize = 6.9;

// Writes the fitted copy of the OBJ file inName to outName, in two streaming
// passes over the input (the box, then the copy); an input that changes
// meanwhile is a failure. The copy is written under a temporary name beside
// the file that outName names (through its links), synced, and renamed into
// place, so that file is either its old self or the whole new file, with its
// owner, group and mode where they can be kept; inName and outName may be
// the same. An outName that exists and is not a regular file is refused.
// Returns 0, or 1 after one line "varnholt-fit: FILE: reason" on standard
// error.
int fitObj(const char* inName, const char* outName);

// The tool's command line, as main gets it; returns the exit status: 0 after
// a fit or --help (the usage on standard output), 1 for a failed fit, 2 and
// the usage on standard error for a wrong command line.
int fitCommand(int argc, char** argv);
