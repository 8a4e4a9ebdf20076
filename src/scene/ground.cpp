// The ground: a 4000 x 4000 brown polygon at y = -0.2 and, 0.1 above it, a
// 24 x 24 square with an 8 x 8 red and yellow checker texture; pick ids 34
// and 35. Owns groundTexture.
#include "app/app.h"
#include "app/gl.h"
#include "app/viewer_state.h"
#include "scene/scene.h"

namespace {

void buildCheckerTexture() {
  GLubyte texels[64][3];
  for (int i = 0; i < 64; ++i) {
    // Bit 0 of i ^ (i >> 3) is the parity of column + row: odd cells are red.
    bool red = ((i ^ (i >> 3)) & 1) != 0;
    texels[i][0] = 200;
    texels[i][1] = red ? 32 : 200;
    texels[i][2] = 32;
  }
  glGenTextures(1, &groundTexture);
  glBindTexture(GL_TEXTURE_2D, groundTexture);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
}

void drawGroundPolygon() {
  glBegin(GL_POLYGON);
  glVertex3f(2000.0f, -0.2f, 2000.0f);
  glVertex3f(2000.0f, -0.2f, -2000.0f);
  glVertex3f(-2000.0f, -0.2f, -2000.0f);
  glVertex3f(-2000.0f, -0.2f, 2000.0f);
  glEnd();
}

// Texture coordinates go out in both modes; only normal mode textures.
void drawCheckerSquare() {
  glBegin(GL_POLYGON);
  glTexCoord2d(0, 0);
  glVertex3d(-12, -0.1, -12);
  glTexCoord2d(1, 0);
  glVertex3d(12, -0.1, -12);
  glTexCoord2d(1, 1);
  glVertex3d(12, -0.1, 12);
  glTexCoord2d(0, 1);
  glVertex3d(-12, -0.1, 12);
  glEnd();
}

}  // namespace

void drawGround() {
  if (frameCount == 0) buildCheckerTexture();
  glDisable(GL_LIGHTING);
  if (pickMode)
    glColor3d(pickGround / 255.0, 0 / 255.0, 0 / 255.0);
  else
    glColor3d(0.35, 0.2, 0.1);
  drawGroundPolygon();
  if (pickMode) {
    glColor3d(pickChecker / 255.0, 0 / 255.0, 0 / 255.0);
    drawCheckerSquare();
    return;
  }
  // Under GL_REPLACE the brown still current has no effect on the square.
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, groundTexture);
  drawCheckerSquare();
  glDisable(GL_TEXTURE_2D);
  drawAxes(5.0f);
}
