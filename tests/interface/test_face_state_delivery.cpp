// The face-state callback through the exports, with the embedded networks and the sample clip
// on a simulated camera: called on the output thread right after every FaceOpenData, with the
// state of the same result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "sample/sample_clip.h"
#include "vistrel/vistrel.h"

namespace vistrel {

namespace {

struct Event {
  bool isState;
  std::thread::id thread;
  FaceOpenData data;
  VistrelFaceState state;
};

std::mutex eventsMutex;
std::vector<Event> events;

void onFaceData(const FaceOpenData* data) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.push_back({false, std::this_thread::get_id(), *data, {}});
}

void onFaceState(const VistrelFaceState* state) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.push_back({true, std::this_thread::get_id(), {}, *state});
}

size_t eventCount() {
  std::lock_guard<std::mutex> lock(eventsMutex);
  return events.size();
}

bool finiteFloats(const VistrelFaceState& s) {
  const float* f = s.rotation;
  const size_t count = (sizeof s - offsetof(VistrelFaceState, rotation)) / sizeof(float);
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(f[i])) return false;
  return true;
}

TEST(FaceStateDelivery, FollowsEachFaceDataRecordWithTheSameResult) {
  const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  ASSERT_FALSE(clip.empty());
  std::vector<unsigned char> frames;
  for (const SampleFrame& f : clip) frames.insert(frames.end(), f.image.datastart, f.image.dataend);
  vtTestUseSimulatedFrames("Sample clip", frames.data(), kSampleWidth, kSampleHeight,
                           static_cast<int>(clip.size()), 30, 1);
  Init("");
  if (!libraryState().initialised.load()) GTEST_SKIP() << "built without the networks";
  SetFaceOpenDataCallBackFunc(&onFaceData);
  SetFaceStateCallBackFunc(&onFaceState);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (eventCount() < 400 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetFaceStateCallBackFunc(nullptr);  // removed while running: no more states
  const size_t removedAt = eventCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Close();
  vtTestUsePlatformCamera();

  std::lock_guard<std::mutex> lock(eventsMutex);
  ASSERT_GE(events.size(), 400u);
  int faces = 0, pairs = 0;
  uint32_t lastFrame = 0;
  const FaceOpenData* previousData = nullptr;
  const VistrelFaceState* previousState = nullptr;
  for (size_t i = 0; i + 1 < removedAt; i += 2) {
    const Event& data = events[i];
    const Event& state = events[i + 1];
    ASSERT_FALSE(data.isState) << "event " << i << " should be a FaceOpenData";
    ASSERT_TRUE(state.isState) << "event " << i + 1 << " should be the state right after it";
    EXPECT_EQ(data.thread, state.thread) << "both on the output thread";
    const VistrelFaceState& s = state.state;
    EXPECT_EQ(s.size, sizeof(VistrelFaceState));
    EXPECT_EQ(s.version, static_cast<uint32_t>(VISTREL_FACE_STATE_VERSION));
    EXPECT_TRUE(finiteFloats(s)) << "event " << i + 1;
    ++pairs;
    if (!data.data.updated) {
      EXPECT_EQ(s.frame, 0u) << "no state before the first result";
      continue;
    }
    EXPECT_EQ(s.hasFace, data.data.hasFace) << "event " << i + 1;
    EXPECT_GE(s.frame, lastFrame) << "frame numbers never go back";
    // A new FaceOpenData comes with a new state and a repeated one with the same state.
    if (previousData != nullptr) {
      const bool sameData = std::memcmp(previousData, &data.data, sizeof(FaceOpenData)) == 0;
      if (s.frame == previousState->frame) {
        EXPECT_TRUE(sameData) << "the same state with a different FaceOpenData, event " << i;
        EXPECT_EQ(std::memcmp(previousState, &s, sizeof s), 0);
      }
    }
    lastFrame = s.frame;
    previousData = &data.data;
    previousState = &s;
    if (s.hasFace) {
      ++faces;
      EXPECT_LT(std::abs(s.yaw), 20.0f);
      EXPECT_LT(s.translation[2], 0.0f);
    }
  }
  EXPECT_GE(pairs, 150);
  EXPECT_GE(faces, pairs / 2) << "most records show the face";
  // One state may still be on its way when the callback is removed.
  for (size_t i = removedAt + 2; i < events.size(); ++i)
    EXPECT_FALSE(events[i].isState) << "a state after the callback was removed, event " << i;
  events.clear();
}

// The simulated camera shows the sample clip's still frame, over and over.
bool useStillSampleFrame() {
  static const std::vector<SampleFrame> clip = makeSampleClip(defaultSamplePortrait());
  if (clip.empty()) return false;
  const cv::Mat& still = clip.back().image;
  vtTestUseSimulatedFrames("Still", still.data, kSampleWidth, kSampleHeight, 1, 30, 1);
  return true;
}

// Every session starts its own count and learns its user's neutral face afresh: after a session
// long enough to settle, a short second one has not settled, and its frames count from 1.
TEST(FaceStateDelivery, ASecondSessionStartsAfresh) {
  Init("");
  if (!libraryState().initialised.load()) GTEST_SKIP() << "built without the networks";
  ASSERT_TRUE(useStillSampleFrame());
  SetFaceOpenDataCallBackFunc(&onFaceData);
  SetFaceStateCallBackFunc(&onFaceState);
  uint32_t firstFrames[2] = {0, 0};
  bool settled[2] = {false, false};
  for (int session = 0; session < 2; ++session) {
    {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.clear();
    }
    ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The lowest frame number of the session's states. The first record a session sends may
    // still be the previous session's last, published after its output thread's last take.
    auto firstStateFrame = [] {
      std::lock_guard<std::mutex> lock(eventsMutex);
      uint32_t lowest = 0;
      for (const Event& e : events)
        if (e.isState && e.state.frame > 0 && (lowest == 0 || e.state.frame < lowest))
          lowest = e.state.frame;
      return lowest;
    };
    while (firstStateFrame() == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first session runs past the settling time; the second only a few frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(session == 0 ? 2500 : 200));
    Close();
    firstFrames[session] = firstStateFrame();
    ASSERT_NE(librarySession().faceState(), nullptr);
    settled[session] = librarySession().faceState()->calibration().settled();
  }
  SetFaceStateCallBackFunc(nullptr);
  SetFaceOpenDataCallBackFunc(nullptr);
  vtTestUsePlatformCamera();
  EXPECT_GE(firstFrames[0], 1u);
  EXPECT_GE(firstFrames[1], 1u);
  EXPECT_LE(firstFrames[1], 3u) << "the second session's first state counts from 1";
  EXPECT_TRUE(settled[0]) << "2.5 s of a face settle the neutral";
  EXPECT_FALSE(settled[1]) << "the second session learns its neutral again";
}

// calibrate=manual keeps to the prior until the host asks; CalibrateFaceState then learns the
// next second of face frames, and says when no session runs.
TEST(FaceStateDelivery, ManualCalibrationStartsOnlyWhenTheHostAsks) {
  EXPECT_EQ(CalibrateFaceState(), VISTREL_CALIBRATE_NO_SESSION) << "before any session";
  Init("calibrate=manual");
  if (!libraryState().initialised.load()) GTEST_SKIP() << "built without the networks";
  ASSERT_TRUE(useStillSampleFrame());
  SetFaceStateCallBackFunc(&onFaceState);
  auto lastFaceState = [] {
    std::lock_guard<std::mutex> lock(eventsMutex);
    for (auto e = events.rbegin(); e != events.rend(); ++e)
      if (e->isState && e->state.hasFace) return e->state;
    return VistrelFaceState{};
  };
  auto waitFor = [&](auto done, double seconds) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done(lastFaceState()) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lastFaceState();
  };
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  VistrelFaceState s = waitFor([](const VistrelFaceState& f) { return f.frame >= 60; }, 20);
  EXPECT_EQ(s.calibration, static_cast<uint32_t>(VISTREL_CALIBRATION_PRIOR))
      << "two seconds of a still face, and manual calibration has not learnt it";
  EXPECT_EQ(CalibrateFaceState(), VISTREL_CALIBRATE_OK);
  s = waitFor([](const VistrelFaceState& f) { return f.calibration != VISTREL_CALIBRATION_PRIOR; },
              5);
  EXPECT_EQ(s.calibration, static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATING));
  s = waitFor(
      [](const VistrelFaceState& f) { return f.calibration == VISTREL_CALIBRATION_CALIBRATED; },
      10);
  EXPECT_EQ(s.calibration, static_cast<uint32_t>(VISTREL_CALIBRATION_CALIBRATED));
  Close();
  EXPECT_EQ(CalibrateFaceState(), VISTREL_CALIBRATE_NO_SESSION) << "after Close";
  SetFaceStateCallBackFunc(nullptr);
  vtTestUsePlatformCamera();
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.clear();
}

}  // namespace

}  // namespace vistrel
