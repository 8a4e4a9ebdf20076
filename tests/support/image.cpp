/*
 * Keeps pictures as tightly packed RGB bytes, converts them to and from PNG through libpng's
 * simplified API, and measures how two of them differ. Pixel access and PNG writing rely on rgb
 * holding 3 * width * height bytes, the size readPng gives it. The difference functions index both
 * pictures by the first one's extent, so the sizes must match beforehand; operator== compares them
 * itself.
 */
#include "support/image.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

std::array<unsigned char, 3> Image::at(int x, int y) const {
  // Unchecked, so x and y must lie inside the picture: at width 800, pixel (2, 1) starts at byte 3
  // * (800 + 2) = 2406.
  size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int Image::colourCount(int limit) const {
  std::set<unsigned> seen;
  // Each pass adds at most one colour, so the count stops exactly at limit and the remaining
  // pixels are skipped.
  for (size_t i = 0; i + 2 < rgb.size() && static_cast<int>(seen.size()) < limit; i += 3)
    seen.insert(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
  return static_cast<int>(seen.size());
}

bool Image::operator==(const Image& other) const {
  return width == other.width && height == other.height && rgb == other.rgb;
}

bool Image::savePpm(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}

std::optional<Image> readPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  png.format = PNG_FORMAT_RGB;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

bool writePng(const Image& image, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

Image differencePicture(const Image& expected, const Image& actual) {
  Image diff = expected;
  for (size_t i = 0; i + 2 < diff.rgb.size(); i += 3) {
    bool same = expected.rgb[i] == actual.rgb[i] && expected.rgb[i + 1] == actual.rgb[i + 1] &&
                expected.rgb[i + 2] == actual.rgb[i + 2];
    // A matching 200 becomes 50; no darkened channel exceeds 63, so white stays distinct.
    for (size_t c = i; c < i + 3; ++c) diff.rgb[c] = same ? static_cast<unsigned char>(expected.rgb[c] / 4) : 255;
  }
  return diff;
}

Deviation deviation(const Image& a, const Image& b) {
  Deviation d{0, 0};
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    int step = 0;
    // The bytes promote to int before subtracting, so 10 - 12 gives -2 and a step of 2.
    for (size_t c = i; c < i + 3; ++c) step = std::max(step, std::abs(a.rgb[c] - b.rgb[c]));
    d.pixels += step > 0;
    d.largestStep = std::max(d.largestStep, step);
  }
  return d;
}

std::string differenceSummary(const Image& a, const Image& b) {
  // The box starts inside out, so the first differing pixel sets all four edges.
  int left = a.width, right = -1, top = a.height, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  Deviation d = deviation(a, b);
  if (d.pixels == 0) return "no pixel differs";
  return std::to_string(d.pixels) + " pixels differ, by up to " + std::to_string(d.largestStep) +
         " in a channel, in x " + std::to_string(left) + " to " + std::to_string(right) + " and y " +
         std::to_string(top) + " to " + std::to_string(bottom);
}
