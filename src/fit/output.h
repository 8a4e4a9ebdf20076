// The fitting tool's file operations, the part that differs from one
// operating system to the next (output_posix.cpp; one file per platform):
// what tells that the input changed, and the copy's way into place. The copy
// goes to a temporary file beside the file that it replaces, is synced, and
// is renamed over it; a signal that ends the tool meanwhile removes the
// temporary file first. Errors are errno values, or notRegularFile.
#pragma once

#include <cstddef>

#include "geom/line_source.h"

// ---- the input ----

// What changes when a file is written to: its size and modification time.
struct FileState {
  long long size;      // bytes
  long long modified;  // nanoseconds since the epoch
};

inline bool operator==(const FileState& a, const FileState& b) {
  return a.size == b.size && a.modified == b.modified;
}

// The state of the open input; 0, or the error.
int inputState(const TextInput& input, FileState& state);

// ---- the output ----

// An output that exists and is neither a regular file nor a link to one (a
// folder, a FIFO, a device, a socket): it is left as it is.
const int notRegularFile = -1;

// The reason for an error, for the tool's message.
const char* errorText(int error);

// The copy on its way into place; opaque, made by beginOutput.
struct OutputFile;

// Finds the file that outName names, following links (so that a link stays
// a link and the file it names gets the copy), checks that it is a regular
// file or does not exist, and makes the temporary file in that file's
// folder, with the owner, group and mode of the file it replaces where they
// can be set, or those of a new file. From here until endOutput, SIGINT,
// SIGTERM and SIGHUP remove the temporary file before they end the tool as
// they would have, and a write past the file-size limit fails with EFBIG
// instead of ending it. 0 and out set, or the error and out null.
int beginOutput(const char* outName, OutputFile*& out);

// Writes all of bytes at the end of the temporary file; 0, or the error.
int writeOutput(OutputFile* out, const char* bytes, size_t count);

// Syncs the temporary file to the disk, renames it over the file it
// replaces, and syncs the folder, so that the new name holds the whole copy
// after a power cut too; 0, or the error (the temporary file then stays,
// for endOutput to remove).
int commitOutput(OutputFile* out);

// Removes the temporary file unless it was committed, puts the signals back
// as they were, and frees out (null is fine).
void endOutput(OutputFile* out);
