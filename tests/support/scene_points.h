// Where things of the scene show in the window: world points projected with
// the same view and projection matrices the viewer draws with. Needs the GL
// window of gl_test_support and a scene built by a first display().
#pragma once

#include <optional>

#include "geom/geom.h"

// A pointer position as the toolkit reports it: pixels from the top-left.
struct WindowPoint {
  int x;
  int y;
};

// The pixel where world point p shows through cameraViews[currentCamera].
WindowPoint windowPointOf(const Vec3& p);

// A point given in the cow's model coordinates, in world coordinates.
Vec3 cowToWorld(const Vec3& model);

// The world centre of camera i's marker, for a marker mesh centred on its
// own origin.
Vec3 markerCentre(int camera);

// A pixel of the rotation axis line (about rotAxis, through the cow's
// origin) that no turn of the box cow (cowBox()) can hide from camera 0,
// where the picking pass draws the line: found by picking near the line's
// ends. Nothing if the cow hides both.
std::optional<WindowPoint> visibleAxisPixel();
