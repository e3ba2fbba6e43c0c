#include "rig/rig_movements.h"

#include <algorithm>
#include <cmath>

#include "geometry/mesh_points.h"

namespace vistrel::rig {
namespace {

constexpr int kMeshPoints = kMeshWithIrisCount;

// Face-mesh regions by image side (the mesh's own numbering).
const std::vector<int> kBrow[2] = {{70, 63, 105, 66, 107, 55, 65, 52, 53, 46},
                                   {300, 293, 334, 296, 336, 285, 295, 282, 283, 276}};
const std::vector<int> kInnerBrow[2] = {{107, 66, 55, 65}, {336, 296, 285, 295}};
const std::vector<int> kMiddleBrow[2] = {{105, 52}, {334, 282}};
const std::vector<int> kUpperLid[2] = {{246, 161, 160, 159, 158, 157, 173},
                                       {466, 388, 387, 386, 385, 384, 398}};
const std::vector<int> kLowerLid[2] = {{7, 163, 144, 145, 153, 154, 155},
                                       {249, 390, 373, 374, 380, 381, 382}};
const int kEyeCorners[2][2] = {{33, 133}, {263, 362}};
const int kIrisFirst[2] = {468, 473};
const int kMouthCorner[2] = {61, 291};
const std::vector<int> kOuterLips = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                     291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
const std::vector<int> kInnerLips = {78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                     308, 415, 310, 311, 312, 13, 82,  81,  80,  191};
const std::vector<int> kLowerLips = {146, 91, 181, 84, 17, 314, 405, 321, 375,
                                     95,  88, 178, 87, 14, 317, 402, 318, 324};
constexpr int kChin = 152;
constexpr int kNoseBase = 2;

// What a movement asks of each point: the points it drives and where, the points it holds,
// and how far (in eye spans) the drivers pull their free neighbours along.
struct Motion {
  std::vector<cv::Point2f> shift;
  std::vector<bool> driven, held;
  double reach = 0.0;

  Motion() : shift(kMeshPoints), driven(kMeshPoints, false), held(kMeshPoints, false) {}
  void drive(int i, cv::Point2f d) {
    shift[i] = d;
    driven[i] = true;
  }
  void hold(const std::vector<int>& points) {
    for (int i : points)
      if (!driven[i]) held[i] = true;
  }
};

void holdEyes(Motion& m) {
  for (int s = 0; s < 2; ++s) {
    m.hold(kUpperLid[s]);
    m.hold(kLowerLid[s]);
    m.hold({kEyeCorners[s][0], kEyeCorners[s][1]});
    for (int k = 0; k < 5; ++k) m.hold({kIrisFirst[s] + k});
  }
}

void holdMouthAndNose(Motion& m) {
  m.hold(kOuterLips);
  m.hold(kInnerLips);
  m.hold({kNoseBase, 1, 4, 5, 195, 197, 6, 168});
}

// Points between the lids follow the upper lid down onto the lower one.
void closeLids(const std::vector<cv::Point2f>& mesh, int side, double t, Motion& m) {
  const std::vector<int>& upper = kUpperLid[side];
  const std::vector<int>& lower = kLowerLid[side];
  // Closed, the upper lid comes down most of the way to the lower one, which stays, and the
  // iris between them vanishes.
  for (size_t k = 0; k < upper.size(); ++k) {
    const float gap = mesh[lower[k]].y - mesh[upper[k]].y;
    m.drive(upper[k], cv::Point2f(0.0f, static_cast<float>(t * 0.9 * gap)));
  }
  const float meetY = 0.9f * mesh[lower[3]].y + 0.1f * mesh[upper[3]].y;
  for (int k = 0; k < 5; ++k) {
    const int i = kIrisFirst[side] + k;
    m.drive(i, cv::Point2f(0.0f, static_cast<float>(t * (meetY - mesh[i].y))));
  }
  m.hold(lower);
  m.hold({kEyeCorners[side][0], kEyeCorners[side][1]});
  for (int s = 0; s < 2; ++s) m.hold(kBrow[s]);
  m.reach = std::max(m.reach, 0.15);
}

Motion motionFor(const std::vector<cv::Point2f>& mesh, Movement movement, double t, float span) {
  Motion m;
  const auto up = [&](double spans) {
    return cv::Point2f(0.0f, static_cast<float>(-t * spans * span));
  };
  const cv::Point2f mouthMiddle = 0.5f * (mesh[kMouthCorner[0]] + mesh[kMouthCorner[1]]);
  switch (movement) {
    case Movement::browsRaised:
      for (int s = 0; s < 2; ++s)
        for (int i : kBrow[s]) m.drive(i, up(0.1));
      holdEyes(m);
      m.reach = 0.4;
      break;
    case Movement::innerBrowsRaised:
      for (int s = 0; s < 2; ++s) {
        for (int i : kInnerBrow[s]) m.drive(i, up(0.1));
        for (int i : kMiddleBrow[s]) m.drive(i, up(0.04));
        m.hold(kBrow[s]);  // the outer end stays
      }
      holdEyes(m);
      m.reach = 0.25;
      break;
    case Movement::browsLowered:
      for (int s = 0; s < 2; ++s) {
        const float inward = s == 0 ? 1.0f : -1.0f;
        for (int i : kBrow[s])
          m.drive(i, cv::Point2f(static_cast<float>(inward * t * 0.03 * span),
                                 static_cast<float>(t * 0.08 * span)));
      }
      holdEyes(m);
      m.reach = 0.25;
      break;
    case Movement::lidsClosedSide0:
    case Movement::lidsClosedSide1:
    case Movement::lidsClosedBoth:
      for (int s = 0; s < 2; ++s) {
        const bool closes = movement == Movement::lidsClosedBoth ||
                            (s == 0) == (movement == Movement::lidsClosedSide0);
        if (closes) closeLids(mesh, s, t, m);
      }
      holdEyes(m);  // the other eye, and this one's lower lid
      break;
    case Movement::irisToSide0:
    case Movement::irisToSide1:
    case Movement::irisUp:
    case Movement::irisDown: {
      cv::Point2f d;
      if (movement == Movement::irisToSide0)
        d = cv::Point2f(static_cast<float>(-t * 0.09 * span), 0);
      if (movement == Movement::irisToSide1)
        d = cv::Point2f(static_cast<float>(t * 0.09 * span), 0);
      if (movement == Movement::irisUp) d = up(0.06);
      if (movement == Movement::irisDown) d = up(-0.06);
      for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 5; ++k) m.drive(kIrisFirst[s] + k, d);
      holdEyes(m);
      break;
    }
    case Movement::jawDropped: {
      const float drop = static_cast<float>(t * 0.22 * span);
      const float cornerY = mouthMiddle.y;
      const float lipY = mesh[14].y;
      const float chinY = mesh[kChin].y;
      for (int i = 0; i < kMeshPoints; ++i) {
        const cv::Point2f& p = mesh[i];
        if (p.y <= cornerY || p.y > chinY + 0.3f * span) continue;
        // Below the inner lower lip everything drops; between the corners and it, in part;
        // toward the face's sides the jaw turns about the ears, so less.
        double w = std::clamp((p.y - cornerY) / std::max(1.0f, lipY - cornerY), 0.0f, 1.0f);
        w *= std::clamp(1.4 - std::abs(p.x - mouthMiddle.x) / (0.55 * span), 0.0, 1.0);
        if (w > 0.0) m.drive(i, cv::Point2f(0.0f, static_cast<float>(w) * drop));
      }
      for (int i : kLowerLips) m.drive(i, cv::Point2f(0.0f, drop));
      for (int s = 0; s < 2; ++s) m.drive(kMouthCorner[s], cv::Point2f(0.0f, 0.3f * drop));
      holdEyes(m);
      m.hold(kOuterLips);  // the upper lip stays
      m.hold(kInnerLips);
      m.reach = 0.2;
      break;
    }
    case Movement::lipsSpread:
      for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? -1.0f : 1.0f;
        m.drive(kMouthCorner[s], cv::Point2f(static_cast<float>(out * t * 0.11 * span), 0.0f));
        m.drive(s == 0 ? 78 : 308, cv::Point2f(static_cast<float>(out * t * 0.11 * span), 0.0f));
      }
      holdEyes(m);
      m.hold({kNoseBase, 0, 17});
      m.reach = 0.3;
      break;
    case Movement::lipsPursed:
      for (const std::vector<int>* lips : {&kOuterLips, &kInnerLips})
        for (int i : *lips) {
          const cv::Point2f d = mesh[i] - mouthMiddle;
          m.drive(i, cv::Point2f(static_cast<float>(-t * 0.38 * d.x),
                                 static_cast<float>(-t * 0.1 * d.y)));
        }
      holdEyes(m);
      m.hold({kNoseBase});
      m.reach = 0.25;
      break;
    case Movement::cornersRaised:
    case Movement::cornersLowered: {
      // A smile lifts the cheeks with the corners; a frown only pulls the corners down.
      const bool smile = movement == Movement::cornersRaised;
      for (int s = 0; s < 2; ++s) {
        const float out = s == 0 ? -1.0f : 1.0f;
        const cv::Point2f d(
            static_cast<float>(out * t * (smile ? 0.04 : 0.0) * span),
            static_cast<float>((smile ? -1.0 : 1.0) * t * (smile ? 0.075 : 0.08) * span));
        m.drive(kMouthCorner[s], d);
        m.drive(s == 0 ? 78 : 308, d);
      }
      holdEyes(m);
      m.hold({kNoseBase, 0, 17, 13, 14});
      m.reach = smile ? 0.45 : 0.3;
      break;
    }
  }
  return m;
}

}  // namespace

std::string movementName(Movement movement) {
  static const char* const names[kMovementCount] = {
      "browsRaised",    "innerBrowsRaised", "browsLowered", "lidsClosedSide0", "lidsClosedSide1",
      "lidsClosedBoth", "irisToSide0",      "irisToSide1",  "irisUp",          "irisDown",
      "jawDropped",     "lipsSpread",       "lipsPursed",   "cornersRaised",   "cornersLowered"};
  return names[static_cast<int>(movement)];
}

const std::vector<int>& innerLipContour() {
  return kInnerLips;
}

const std::vector<int>& upperLidContour(int side) {
  return kUpperLid[side == 0 ? 0 : 1];
}

std::vector<cv::Point2f> moveMesh(const std::vector<cv::Point2f>& mesh, Movement movement,
                                  double magnitude) {
  if (mesh.size() != static_cast<size_t>(kMeshPoints)) return mesh;
  const cv::Point2f spanVector = mesh[263] - mesh[33];
  const float span = std::sqrt(spanVector.dot(spanVector));
  const Motion m = motionFor(mesh, movement, std::clamp(magnitude, 0.0, 1.0), span);
  std::vector<cv::Point2f> moved = mesh;
  const double reach = m.reach * span;
  for (int i = 0; i < kMeshPoints; ++i) {
    if (m.driven[i]) {
      moved[i] += m.shift[i];
      continue;
    }
    if (m.held[i] || reach <= 0.0) continue;
    // A free point moves with the drivers near it, the more the nearer: the weighted mean of
    // their shifts, scaled by the nearest one's weight, so the pull fades out at `reach`.
    cv::Point2f sum(0.0f, 0.0f);
    double weights = 0.0, strongest = 0.0;
    for (int d = 0; d < kMeshPoints; ++d) {
      if (!m.driven[d]) continue;
      const cv::Point2f gap = mesh[i] - mesh[d];
      const double distance = std::sqrt(gap.dot(gap));
      if (distance >= reach) continue;
      const double w = std::pow(1.0 - distance / reach, 2.0);
      sum += static_cast<float>(w) * m.shift[d];
      weights += w;
      strongest = std::max(strongest, w);
    }
    if (weights > 0.0) moved[i] += static_cast<float>(strongest / weights) * sum;
  }
  return moved;
}

}  // namespace vistrel::rig
