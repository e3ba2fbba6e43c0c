// The face state of a peer's landmarks against the peer's own blendshape scores: MediaPipe's
// reference face (tests/data/peer/mediapipe), read on a single frame as a fresh session reads
// it. MediaPipe names the sides of this unmirrored portrait by the image ("Left" is the eye on
// the image's left), so the landmarks are read as the library reads its mirrored image, where
// the image's left is the user's left: the two conventions then agree.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "face_readings.h"

namespace vistrel {
namespace {

constexpr const char* kNames[VISTREL_ARKIT_COUNT] = VISTREL_ARKIT_NAMES;
const std::string kPeer = VISTREL_TESTDATA_DIR "/peer/mediapipe/";
constexpr int kPeerWidth = 820;
constexpr int kPeerHeight = 1024;

TEST(ExpressionPeer, SingleFrameValuesAgreeWithThePeersScores) {
  const std::vector<cv::Point3f> mesh = readings::readPeerLandmarks(
      kPeer + "face_blendshapes_in_landmarks.prototxt", kPeerWidth, kPeerHeight);
  ASSERT_EQ(mesh.size(), static_cast<size_t>(kMeshWithIrisCount));
  const auto scores = readings::readPeerScores(kPeer + "face_blendshapes_out.prototxt");
  ASSERT_EQ(scores.size(), 52u) << "_neutral and every coefficient but tongueOut";
  const readings::Reading r = readings::readMesh(mesh, kPeerWidth, kPeerHeight, /*mirrored=*/true);
  ASSERT_EQ(r.state.hasFace, 1);
  double sum = 0.0;
  int compared = 0;
  std::string apart;
  for (const auto& [name, score] : scores) {
    int k = 0;
    while (k < VISTREL_ARKIT_COUNT && name != kNames[k]) ++k;
    if (k == VISTREL_ARKIT_COUNT || k == VISTREL_ARKIT_TONGUE_OUT) continue;  // _neutral; unmeasured
    const double difference = std::abs(r.state.arkit[k] - score);
    std::printf("  %-19s ours %.3f peer %.3f  |diff| %.3f\n", kNames[k], r.state.arkit[k], score,
                difference);
    EXPECT_LE(difference, 0.3) << kNames[k] << ": ours " << r.state.arkit[k] << ", peer " << score;
    if (difference > 0.15) apart += std::string(" ") + kNames[k];
    sum += difference;
    ++compared;
  }
  EXPECT_EQ(compared, 51);
  const double mean = sum / compared;
  std::printf("mean |diff| %.4f over %d coefficients; above 0.15:%s\n", mean, compared,
              apart.c_str());
  EXPECT_LE(mean, 0.06);
}

}  // namespace
}  // namespace vistrel
