// What a face at rest looks like before this user's own neutral is known: for every measure a
// mean, a neutral band (how far real relaxed faces spread about it) and how far it moves each
// way for a full expression.
#pragma once

#include "face_state/expression_measures.h"

namespace vistrel {

struct MeasurePrior {
  double mean;
  double band;  // half-width of the neutral band about the mean
  double up;    // a full expression this far above the band's edge
  double down;  // ... or below it
  // The eye opening's band and ranges are fractions of its neutral (eyes differ in size).
  bool relative = false;
};

// The prior of measure `k` (expression_measures.h). Sources, each measured with the library's
// own mesh (the landmark network, or the peer's for the peer's face):
//   C  the canonical face of the face-geometry model (models/face_geometry), a neutral face;
//   P  the sample portrait (tests/data/astronaut.png): eyes open and relaxed, brows at rest,
//      a smile with the lips apart;
//   R  the peer's reference face (tests/data/peer/mediapipe): a broad smile, narrowed eyes;
//   W  the expression rig's frames of P (tools/rig), which give the full ranges: a full
//      expression's movement of the mesh as the network reads it.
// Means follow the faces at rest for each part (C and P for eyes and brows, C for the mouth);
// bands cover the spread of relaxed real faces about them.
const MeasurePrior& measurePrior(int k);

// Inside the band a user's neutral may differ from the prior's mean: the learnt neutral
// moves at most this many bands from it (calibrate() may move it anywhere).
constexpr double kMaxNeutralShiftBands = 1.0;
// Once this user's neutral is known the band narrows to this share of the prior's.
constexpr double kCalibratedBandShare = 0.5;

}  // namespace vistrel
