// Draws the viewer's icon from its own scene: the cow on the checker, seen
// close from the front, as the viewer draws it (its display lists, light
// and materials). Writes, into a folder, the icon for a desktop's icon
// theme at each size (varnholt-N.png, with rounded corners) and the
// window's own icons at 16, 32 and 48 pixels as the words of X11's
// _NET_WM_ICON (window-icon.inc). Needs an X display (make icons gives it a
// virtual one) and the meshes in the working folder. Regenerate the
// committed ones from the repository root with
//   make icons
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"

namespace {

// A multiple of every size below, so that each is a whole number of pixels
// of the drawing averaged.
const int drawn = 1536;
const int sizes[] = {16, 32, 48, 64, 128, 256};
const int windowSizes[] = {16, 32, 48};

struct Rgba {
  int size;
  std::vector<unsigned char> bytes;  // 4 a pixel, rows from the top
};

// The scene's first frame, then seen from before the cow's head, a little
// above it; the markers of the other cameras stand far outside the view.
Rgba drawScene() {
  display();
  glPushMatrix();
  glLoadIdentity();
  gluLookAt(7.5, 4.8, -1.5, 0.0, 1.9, -7.6, 0, 1, 0);
  glGetDoublev(GL_MODELVIEW_MATRIX, cameraViews[0].data());
  glPopMatrix();
  currentCamera = 0;
  display();
  std::vector<unsigned char> bottomUp(4 * drawn * drawn);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, drawn, drawn, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  Rgba image{drawn, std::vector<unsigned char>(bottomUp.size())};
  for (int y = 0; y < drawn; ++y)
    std::copy_n(bottomUp.begin() + 4 * drawn * (drawn - 1 - y), 4 * drawn, image.bytes.begin() + 4 * drawn * y);
  return image;
}

// The drawing averaged down to size pixels, opaque inside a square with
// rounded corners and clear outside it; a pixel on the rounded edge is as
// opaque as the share of it that lies inside.
Rgba iconOf(const Rgba& scene, int size) {
  const int step = scene.size / size, samples = step * step;
  const double radius = 0.18 * scene.size;
  Rgba icon{size, std::vector<unsigned char>(4 * size * size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double sum[3] = {0, 0, 0};
      int inside = 0;
      for (int sy = y * step; sy < (y + 1) * step; ++sy)
        for (int sx = x * step; sx < (x + 1) * step; ++sx) {
          double cx = std::max({radius - sx - 0.5, sx + 0.5 - (scene.size - radius), 0.0});
          double cy = std::max({radius - sy - 0.5, sy + 0.5 - (scene.size - radius), 0.0});
          if (cx * cx + cy * cy > radius * radius) continue;
          ++inside;
          for (int c = 0; c < 3; ++c) sum[c] += scene.bytes[4 * (sy * scene.size + sx) + c];
        }
      unsigned char* p = &icon.bytes[4 * (y * size + x)];
      for (int c = 0; c < 3; ++c) p[c] = inside ? static_cast<unsigned char>(std::lround(sum[c] / inside)) : 0;
      p[3] = static_cast<unsigned char>(std::lround(255.0 * inside / samples));
    }
  return icon;
}

bool writePng(const Rgba& icon, const std::string& path) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, icon.size, icon.size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < icon.size; ++y) png_write_row(png, &icon.bytes[4 * icon.size * y]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(out) == 0;
}

// The icons as _NET_WM_ICON's words: width, height, then each pixel as
// 0xAARRGGBB, rows from the top; one icon after the other.
bool writeWindowIcons(const Rgba& scene, const std::string& path) {
  FILE* out = fopen(path.c_str(), "w");
  if (!out) return false;
  fprintf(out, "// Written by tools/make_icons.cpp (make icons): the window's icons as _NET_WM_ICON's words.\n");
  for (int size : windowSizes) {
    Rgba icon = iconOf(scene, size);
    fprintf(out, "%d, %d,\n", size, size);
    for (int i = 0; i < size * size; ++i) {
      const unsigned char* p = &icon.bytes[4 * i];
      unsigned long word = (0ul + p[3]) << 24 | (0ul + p[0]) << 16 | (0ul + p[1]) << 8 | p[2];
      fprintf(out, "0x%08lx,%c", word, (i + 1) % 8 ? ' ' : '\n');
    }
  }
  return fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_icons OUT_DIR (run in the folder of the meshes)\n");
    return 2;
  }
  const std::string folder = argv[1];
  int toolkitArgc = 1;
  glutInit(&toolkitArgc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
  glutInitWindowSize(drawn, drawn);
  glutCreateWindow("make_icons");
  windowWidth = windowHeight = drawn;
  initGL();
  Rgba scene = drawScene();
  for (int size : sizes) {
    std::string path = folder + "/varnholt-" + std::to_string(size) + ".png";
    if (!writePng(iconOf(scene, size), path)) {
      fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (!writeWindowIcons(scene, folder + "/window-icon.inc")) {
    fprintf(stderr, "make_icons: cannot write %s/window-icon.inc\n", folder.c_str());
    return 1;
  }
  return 0;
}
