// Pictures as the tests see them: a window grabbed through X or a frame read
// back from OpenGL, compared, and kept as PNG files for a person to look at.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// 3 bytes (R, G, B) a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  std::array<unsigned char, 3> at(int x, int y) const;
  // Number of distinct colours, counted up to limit.
  int colourCount(int limit = 1 << 30) const;
  bool operator==(const Image& other) const;
  bool operator!=(const Image& other) const { return !(*this == other); }
  // Writes a binary PPM, for looking at a failure afterwards.
  bool savePpm(const std::string& path) const;
};

// An 8-bit RGB PNG, whatever layout the file has (palette, grey, alpha);
// nothing when the file is missing or not a PNG.
std::optional<Image> readPng(const std::string& path);
bool writePng(const Image& image, const std::string& path);

// Where two pictures of one size differ: those pixels white, every other
// pixel of `expected` darkened to a quarter, so the changed ones stand out.
Image differencePicture(const Image& expected, const Image& actual);
// How far apart two pictures of one size are: how many pixels differ at
// all, and the largest difference in one channel of one pixel.
struct Deviation {
  int pixels;
  int largestStep;
};
Deviation deviation(const Image& a, const Image& b);
// How many pixels of two pictures of one size differ, by how much at most,
// and the box around them, as text: "5 pixels differ, by up to 1 in a
// channel, in x 271 to 528 and y 259 to 354".
std::string differenceSummary(const Image& a, const Image& b);
