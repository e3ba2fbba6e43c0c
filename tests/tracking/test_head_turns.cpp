// Yaw and pitch against the truth: the sample portrait's face on the canonical face, turned in
// 3-D and drawn through the tracker's default camera, tracked with the embedded networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "support/head_turn_run.h"

namespace vistrel {

namespace {

using vistrel::HeadTurn;

constexpr double kRadiansPerDegree = 0.017453292519943295;

HeadTurn turn(double yaw, double pitch, bool mirrored = false) {
  HeadTurn t;
  t.angles.yaw = yaw;
  t.angles.pitch = pitch;
  t.mirrored = mirrored;
  return t;
}

void expectAccurate(const std::string& what, const vistrel::HeadReport& r, double maxError = 6.0) {
  std::printf(
      "%s: %d of %d frames with a face; yaw error mean %.2f max %.2f slope %.3f; pitch error mean "
      "%.2f max %.2f slope %.3f; roll leak max %.2f\n",
      what.c_str(), r.framesWithFace, r.frames, r.yaw.mean, r.yaw.max, r.yaw.slope, r.pitch.mean,
      r.pitch.max, r.pitch.slope, r.roll.max);
  EXPECT_EQ(r.framesWithFace, r.frames) << what;
  EXPECT_LE(r.yaw.mean, 3.0) << what;
  EXPECT_LE(r.yaw.max, maxError) << what;
  EXPECT_LE(r.pitch.mean, 3.0) << what;
  EXPECT_LE(r.pitch.max, maxError) << what;
  EXPECT_LE(r.roll.max, 3.0) << what;
}

void expectSlopes(const std::string& what, const vistrel::AngleError& e) {
  EXPECT_GE(e.slope, 0.9) << what;
  EXPECT_LE(e.slope, 1.1) << what;
}

class HeadTurns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = std::make_unique<HeadTurnRun>(); }
  static void TearDownTestSuite() { run_.reset(); }
  void SetUp() override {
    if (!run_->ready()) GTEST_SKIP() << "built without the networks, or the portrait is missing";
  }

  static std::unique_ptr<HeadTurnRun> run_;
};

std::unique_ptr<HeadTurnRun> HeadTurns::run_;

TEST_F(HeadTurns, SingleFramesReadYawAndPitch) {
  std::vector<HeadTurn> turns;
  for (bool mirrored : {false, true}) {
    for (const HeadTurn& t : {turn(0, 0), turn(15, 0), turn(30, 0), turn(-15, 0), turn(-30, 0),
                              turn(0, 10), turn(0, 20), turn(0, -10), turn(0, -20), turn(20, 10),
                              turn(-20, 10), turn(20, -10), turn(-20, -10)}) {
      turns.push_back(t);
      turns.back().mirrored = mirrored;
    }
  }
  const std::vector<TrackedFrame> frames = run_->singles(turns);
  const vistrel::HeadReport r =
      vistrel::evaluateHeadTurns(turns, reportedAngles(frames), framesWithFace(frames));
  // A first frame of the head turned by 30 degrees to the picture's left reads 23.4: the
  // reading starts to fall short on that side (35 degrees read 27), so single frames are allowed
  // a degree more than sweeps, whose crops come from the frames before.
  expectAccurate("single frames", r, /*maxError=*/7.0);
  expectSlopes("single frames' yaw", r.yaw);
  expectSlopes("single frames' pitch", r.pitch);
  // The mirror picture of a turn reads its yaw negated and its pitch as it is, within the
  // readings' own errors (the two sides of the portrait's face are not alike).
  const size_t half = turns.size() / 2;
  double yawMismatch = 0;
  for (size_t i = 0; i < half; ++i) {
    const VistrelFaceState& plain = frames[i].faceState;
    const VistrelFaceState& mirrored = frames[i + half].faceState;
    EXPECT_NEAR(mirrored.yaw, -plain.yaw, 5.0) << "turn " << i;
    EXPECT_NEAR(mirrored.pitch, plain.pitch, 3.0) << "turn " << i;
    yawMismatch += std::abs(mirrored.yaw + plain.yaw) / half;
  }
  EXPECT_LE(yawMismatch, 2.0);
}

TEST_F(HeadTurns, SweepsFollowYawAndPitch) {
  struct Sweep {
    const char* name;
    std::vector<HeadTurn> turns;
    bool yawSlope;
    bool pitchSlope;
  };
  const Sweep sweeps[] = {
      {"yaw sweep", vistrel::sweep(&HeadAngles::yaw, {0, 30, -30, 0}, 2.5), true, false},
      {"mirrored yaw sweep", vistrel::sweep(&HeadAngles::yaw, {0, 30, -30, 0}, 2.5, true), true,
       false},
      // Looking up further, the picture stretches the portrait's texture under the nose (the
      // portrait looks slightly down), and the reading's roll depends on the crop's framing.
      {"pitch sweep", vistrel::sweep(&HeadAngles::pitch, {0, 20, -16, 0}, 2.0), false, true},
  };
  for (const Sweep& s : sweeps) {
    const std::vector<TrackedFrame> frames = run_->session(s.turns);
    const vistrel::HeadReport r =
        vistrel::evaluateHeadTurns(s.turns, reportedAngles(frames), framesWithFace(frames));
    expectAccurate(s.name, r);
    if (s.yawSlope) expectSlopes(std::string(s.name) + "'s yaw", r.yaw);
    if (s.pitchSlope) expectSlopes(std::string(s.name) + "'s pitch", r.pitch);
  }
}

// A fast head turn, 5 degrees a frame at 30 frames a second (150 degrees a second): the
// reported yaw follows the frame's own reading within a degree, turn-backs included, so that it
// stays within 3 degrees of the truth wherever the reading itself is within 2. (The reading
// alone is off by up to about 3.5 degrees on the turned portrait, so its error, not lag, is what
// is left.)
TEST_F(HeadTurns, ReportedYawFollowsAFastTurn) {
  for (bool mirrored : {false, true}) {
    const char* name = mirrored ? "mirrored" : "plain";
    const std::vector<HeadTurn> turns =
        vistrel::sweep(&HeadAngles::yaw, {0, 25, -25, 0}, 5.0, mirrored);
    const std::vector<TrackedFrame> frames = run_->session(turns);
    ASSERT_EQ(frames.size(), turns.size());
    double worst = 0, worstReading = 0, worstLag = 0;
    for (size_t i = 0; i < turns.size(); ++i) {
      ASSERT_EQ(frames[i].faceState.hasFace, 1) << name << " frame " << i;
      const double truth = vistrel::seenAngles(turns[i]).yaw;
      const double reported = frames[i].faceState.yaw;
      const double reading = frames[i].unsmoothedAngles.yaw;
      worst = std::max(worst, std::abs(reported - truth));
      worstReading = std::max(worstReading, std::abs(reading - truth));
      worstLag = std::max(worstLag, std::abs(reported - reading));
      EXPECT_LE(std::abs(reported - reading), 1.0) << name << " frame " << i;
      if (std::abs(reading - truth) <= 2.0) {
        EXPECT_LE(std::abs(reported - truth), 3.0) << name << " frame " << i;
      }
    }
    std::printf(
        "%s 5-degree yaw sweep: reported yaw within %.2f deg of the truth and %.2f of the "
        "frame's reading, which is within %.2f of the truth\n",
        name, worst, worstLag, worstReading);
  }
}

// A fast turn to 50 degrees either way and back at 4 degrees a frame: at the far end the
// crop's roll used to run away (the eye corners read ever more roll on crops turned by it) and
// the reading stayed wrong for eight frames back inside 30 degrees, yaw up to 32 degrees and
// roll up to 51 off. Now the slipped reading is noticed and the face acquired afresh: every
// frame back inside 30 degrees fits, its eyes are above its nose and its pose is that of the
// turn. (The same turn to 40 degrees no longer slips since sessions start afresh.)
TEST_F(HeadTurns, ASlippedReadingIsNotKept) {
  const std::vector<HeadTurn> turns = vistrel::sweep(&HeadAngles::yaw, {0, 50, -50, 0}, 4.0);
  const std::vector<TrackedFrame> frames = run_->session(turns);
  ASSERT_EQ(frames.size(), turns.size());
  bool returned = false;
  int reacquired = 0, checked = 0;
  for (size_t i = 0; i < turns.size(); ++i) {
    const TrackedFrame& f = frames[i];
    ASSERT_EQ(f.faceState.hasFace, 1) << "frame " << i;
    reacquired += f.step.reacquired ? 1 : 0;
    const HeadAngles truth = vistrel::seenAngles(turns[i]);
    returned = returned || std::abs(turns[i].angles.yaw) >= 50.0;
    if (!returned || std::abs(truth.yaw) > 30.0) continue;
    ++checked;
    const FaceResult& r = f.result;
    EXPECT_LE(f.faceState.fitError, vistrel::FitCheck::kMaxResidualCm) << "frame " << i;
    EXPECT_LT(0.5f * (r.points[37].y + r.points[44].y), r.points[30].y)
        << "frame " << i << ": the eye points are not above the nose";
    EXPECT_NEAR(f.faceState.yaw, truth.yaw, 6.0) << "frame " << i;
    EXPECT_NEAR(f.faceState.roll, truth.roll, 5.0) << "frame " << i;
    EXPECT_LT(std::abs(f.roll), 10.0f) << "frame " << i << ": the crop's roll";
  }
  std::printf("50-degree sweep: %d frames back inside 30 degrees checked; %d acquired afresh\n",
              checked, reacquired);
  EXPECT_GE(checked, 20);
  EXPECT_GE(reacquired, 1) << "the sweep no longer slips: it tests nothing";
}

// The pictures are drawn through a 63-degree camera with the head at a known place. Told
// another field of view, the pose solver puts the face at another distance, in proportion to
// the focal length it assumes, while the turns read stay about the same.
TEST_F(HeadTurns, FieldOfViewOptionSetsTheDistanceRead) {
  std::vector<HeadTurn> turns;
  for (double yaw : {-30.0, -15.0, 0.0, 15.0, 30.0}) turns.push_back(turn(yaw, 0));
  const double trueDistance = -run_->renderer().centre()[2];
  struct Case {
    const char* options;
    double fov;
  };
  double slopeAtTheTrueFov = 0;
  for (const Case& c : {Case{"fov=63", 63.0}, Case{"fov=40", 40.0}, Case{"fov=90", 90.0}}) {
    const std::vector<TrackedFrame> frames = run_->singles(turns, c.options);
    const double slope =
        vistrel::evaluateHeadTurns(turns, reportedAngles(frames), framesWithFace(frames)).yaw.slope;
    // The focal length in picture heights, assumed against the true one.
    const double focalRatio =
        std::tan(0.5 * 63.0 * kRadiansPerDegree) / std::tan(0.5 * c.fov * kRadiansPerDegree);
    for (const TrackedFrame& f : frames) {
      ASSERT_EQ(f.faceState.hasFace, 1) << c.options;
      EXPECT_NEAR(-f.faceState.translation[2], trueDistance * focalRatio,
                  0.1 * trueDistance * focalRatio)
          << c.options;
    }
    std::printf("%s: yaw slope %.3f, distance %.1f cm (true %.1f cm through 63 degrees)\n",
                c.options, slope, -frames[2].faceState.translation[2], trueDistance);
    if (c.fov == 63.0) slopeAtTheTrueFov = slope;
    EXPECT_NEAR(slope, slopeAtTheTrueFov, 0.1) << c.options;
  }
}

}  // namespace

}  // namespace vistrel
