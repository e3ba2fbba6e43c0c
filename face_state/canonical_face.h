// The canonical face: a neutral face mesh in centimetres and the points a rigid fit weighs,
// generated at build time from models/face_geometry by embed_face_geometry.cmake.
//
// Frame of the tables: for a face looking into the camera x grows toward the image's right,
// y upward and z toward the camera; the origin lies inside the head, about 7.6 cm behind the
// nose tip (point 4).
#pragma once

#include "geometry/mesh_points.h"

namespace vistrel {

constexpr int kCanonicalPointCount = kMeshPointCount;
constexpr int kProcrustesBasisCount = 33;
constexpr int kCanonicalTriangleCount = 898;

struct BasisPoint {
  int index;     // mesh point
  float weight;  // its share of the fit
};

extern const float kCanonicalFace[kCanonicalPointCount][3];
extern const BasisPoint kProcrustesBasis[kProcrustesBasisCount];
// The face's surface: triangles of point numbers, for drawing the turned face.
extern const short kCanonicalTriangles[kCanonicalTriangleCount][3];

}  // namespace vistrel
