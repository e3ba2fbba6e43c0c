// Opening and closing a session many times in a row: the threads of one session never overlap
// the next, nothing reaches the host after Close returns, and memory does not grow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "host_recorder.h"
#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

std::atomic<bool> sessionClosed{true};
std::atomic<int> callbacksAfterClose{0};
std::atomic<int> imagesInSession{0};
std::atomic<int> callbacksInFlight{0};
std::atomic<int> mostInFlight{0};

void enter() {
  if (sessionClosed.load()) ++callbacksAfterClose;
  const int now = ++callbacksInFlight;
  int most = mostInFlight.load();
  while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
  }
}

// A slow host: each image takes longer than a 60 fps frame interval.
void slowImage(const unsigned char*, int, int, int) {
  enter();
  ++imagesInSession;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  --callbacksInFlight;
}

void slowFaceData(const FaceOpenData*) {
  enter();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  --callbacksInFlight;
}

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(SessionCycles, TwoHundredOpenCloseCyclesNeverOverlapAndDoNotGrow) {
  librarySession().installModels(
      std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
      std::make_unique<ScriptedLandmarker>());
  vtTestUseSimulatedCamera("Cycling camera", 640, 480, 60);
  Init(nullptr);
  SetFaceImgDataCallBackFunc(&slowImage);
  SetFaceOpenDataCallBackFunc(&slowFaceData);

  long afterWarmUp = 0;
  int sessionsWithImages = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    imagesInSession = 0;
    sessionClosed = false;
    ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED) << "cycle " << cycle;
    HostRecorder::waitFor([] { return imagesInSession.load() > 0; },
                          std::chrono::milliseconds(cycle % 10 == 0 ? 200 : 40));
    if (imagesInSession.load() > 0) ++sessionsWithImages;
    Close();
    sessionClosed = true;
    if (cycle == 19) afterWarmUp = residentKilobytes();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(callbacksAfterClose.load(), 0);
  EXPECT_LE(mostInFlight.load(), 2);  // one image and one record at most, never two sessions'
  EXPECT_GT(sessionsWithImages, 20);  // the sessions really ran
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // AddressSanitizer keeps freed memory in quarantine (its leak check covers that build), and
  // ThreadSanitizer's own state grows with the threads it has seen run at once (10 MB on 15
  // cores, within the bound on 2): the bound holds the library's allocations, in the plain build.
  EXPECT_LT(residentKilobytes() - afterWarmUp, 8 * 1024);
#endif
}

TEST(SessionCycles, CloseRightAfterOpenEndsBeforeAnyFrame) {
  librarySession().installModels(
      std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
      std::make_unique<ScriptedLandmarker>());
  vtTestUseSimulatedCamera("Quick camera", 640, 480, 30);
  Init(nullptr);
  sessionClosed = false;
  SetFaceOpenDataCallBackFunc(&slowFaceData);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  Close();
  sessionClosed = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(callbacksAfterClose.load(), 0);
  EXPECT_FALSE(librarySession().running());
}

// The hooks change the camera only between sessions: while one runs they are refused and the
// running session keeps its camera.
TEST(SessionCycles, TestingHooksAreRefusedWhileASessionRuns) {
  librarySession().installModels(
      std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
      std::make_unique<ScriptedLandmarker>());
  ASSERT_EQ(vtTestUseSimulatedCamera("Kept camera", 640, 480, 30), 0);
  Init(nullptr);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  EXPECT_EQ(vtTestUseNoCamera(), -1) << "a camera change while the session runs";
  EXPECT_EQ(GetCamerasCount(), 1) << "the refused change reached the camera";
  EXPECT_TRUE(librarySession().running());
  Close();
  EXPECT_EQ(vtTestUseNoCamera(), 0) << "a camera change after Close";
  EXPECT_EQ(GetCamerasCount(), -1) << "no video input device at all";
}

}  // namespace

}  // namespace vistrel
