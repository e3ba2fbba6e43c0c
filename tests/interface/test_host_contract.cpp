// What a host may do that no call may punish with a hang or a crash: Close while it holds a lock
// its callbacks take, the camera functions from several threads at once, and a new session
// opened from inside a callback after that callback's Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "host_recorder.h"
#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host's side: one mutex guards its copy of the results, and its callbacks take it.
std::mutex hostMutex;
std::atomic<int> imagesBegun{0};
std::atomic<int> recordsBegun{0};
std::atomic<bool> closeReturned{false};
std::atomic<int> begunAfterClose{0};
std::atomic<bool> imageTakesLock{false};
std::atomic<bool> recordTakesLock{false};
std::atomic<int> insideLockedCallback{0};

void callbackBody(std::atomic<int>& begun, std::atomic<bool>& takesLock) {
  if (closeReturned.load()) ++begunAfterClose;
  ++begun;
  if (!takesLock.load()) return;
  ++insideLockedCallback;
  std::lock_guard<std::mutex> lock(hostMutex);
  --insideLockedCallback;
}

void onImage(const unsigned char*, int, int, int) {
  callbackBody(imagesBegun, imageTakesLock);
}
void onRecord(const FaceOpenData*) {
  callbackBody(recordsBegun, recordTakesLock);
}

// From inside a callback: Close, then a new session at once, as a host switching cameras does.
std::atomic<bool> imageReopens{false};
std::atomic<bool> recordReopens{false};
std::atomic<int> reopenResult{-100};

void reopenFrom(std::atomic<bool>& armed) {
  if (!armed.exchange(false)) return;
  Close();
  reopenResult = OpenFaceCap(0, 1, 320);
}
void onImageReopening(const unsigned char* image, int width, int height, int channels) {
  onImage(image, width, height, channels);
  reopenFrom(imageReopens);
}
void onRecordReopening(const FaceOpenData* data) {
  onRecord(data);
  reopenFrom(recordReopens);
}

class HostContract : public ::testing::Test {
 protected:
  void SetUp() override {
    librarySession().installModels(
        std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
        std::make_unique<ScriptedLandmarker>());
    vtTestUseSimulatedCamera("Contract camera", 640, 480, 60);
    Init(nullptr);
    SetFaceImgDataCallBackFunc(&onImage);
    SetFaceOpenDataCallBackFunc(&onRecord);
  }
  void TearDown() override {
    imageTakesLock = false;
    recordTakesLock = false;
    imageReopens = false;
    recordReopens = false;
    withinOrFail([] { Close(); }, 10s, "the host's Close at the end of the test");
    SetFaceImgDataCallBackFunc(nullptr);
    SetFaceOpenDataCallBackFunc(nullptr);
  }
  static void resetCounts() {
    imagesBegun = 0;
    recordsBegun = 0;
    begunAfterClose = 0;
    closeReturned = false;
  }
};

struct LockedCallback {
  const char* name;
  std::atomic<bool>* takesLock;
};

TEST_F(HostContract, CloseUnderTheHostsLockReturnsAndTheNextOpenSaysTheCallbackIsStillRunning) {
  const LockedCallback cases[] = {{"image callback", &imageTakesLock},
                                  {"record callback", &recordTakesLock}};
  for (const LockedCallback& c : cases) {
    SCOPED_TRACE(c.name);
    resetCounts();
    ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED);
    ASSERT_TRUE(HostRecorder::waitFor([] { return imagesBegun > 2 && recordsBegun > 2; }, 5s));
    {
      std::unique_lock<std::mutex> held(hostMutex);
      c.takesLock->store(true);
      // A callback now waits for the lock this thread holds around Close.
      ASSERT_TRUE(HostRecorder::waitFor([] { return insideLockedCallback.load() == 1; }, 5s));
      const auto start = Clock::now();
      withinOrFail([] { Close(); }, 5s, "Close while a callback waits for the host's lock");
      closeReturned = true;
      EXPECT_LT(Clock::now() - start, 1s) << "Close waited on the callback";
      EXPECT_FALSE(librarySession().running());
      // The callback still cannot finish: the next session waits a bounded time and says why.
      int opened = 0;
      const auto openStart = Clock::now();
      withinOrFail([&] { opened = OpenFaceCap(0, 1, 640); }, 5s, "OpenFaceCap while it waits");
      EXPECT_EQ(opened, VISTREL_OPEN_STILL_ENDING);
      EXPECT_GE(Clock::now() - openStart, 900ms) << "it waits about a second first";
      EXPECT_FALSE(librarySession().running());
      c.takesLock->store(false);
    }
    // The held callback finishes after Close; none begins after it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(insideLockedCallback.load(), 0);
    EXPECT_EQ(begunAfterClose.load(), 0);
    closeReturned = false;
    ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED) << "once the callback has returned";
    imagesBegun = 0;
    recordsBegun = 0;
    EXPECT_TRUE(HostRecorder::waitFor([] { return imagesBegun > 2 && recordsBegun > 2; }, 5s));
    withinOrFail([] { Close(); }, 5s, "the Close of the next session");
  }
}

// Every result must be one that some order of the same calls made one at a time gives.
TEST_F(HostContract, CameraCallsFromSeveralThreadsAtOnceNeverEndTheProcess) {
  std::atomic<int> unexpected{0};
  auto hostThread = [&](unsigned seed) {
    std::mt19937 random(seed);
    char buffer[4096];
    for (int i = 0; i < 60; ++i) {
      switch (random() % 4) {
        case 0: {
          const int result = OpenFaceCap(0, 1, 320);
          if (result != VISTREL_OPEN_STARTED && result != VISTREL_OPEN_ALREADY_RUNNING) {
            ++unexpected;
          }
          break;
        }
        case 1:
          Close();
          break;
        case 2:
          if (GetCamerasCount() != 1) ++unexpected;
          break;
        default: {
          int length = sizeof buffer;
          if (GetCameras(buffer, &length) != 1) ++unexpected;
        }
      }
    }
  };
  withinOrFail(
      [&] {
        std::vector<std::thread> threads;
        for (unsigned seed = 1; seed <= 3; ++seed) threads.emplace_back(hostThread, seed);
        for (std::thread& t : threads) t.join();
      },
      60s, "three host threads opening and closing at once");
  EXPECT_EQ(unexpected.load(), 0);
  withinOrFail([] { Close(); }, 5s, "the last Close");
  EXPECT_FALSE(librarySession().running());
  resetCounts();
  ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED) << "and the library still works";
  EXPECT_TRUE(HostRecorder::waitFor([] { return imagesBegun > 2 && recordsBegun > 2; }, 5s));
}

struct Reopening {
  const char* name;
  std::atomic<bool>* armed;
};

TEST_F(HostContract, OpenInsideACallbackAfterItsCloseStartsTheNextSession) {
  SetFaceImgDataCallBackFunc(&onImageReopening);
  SetFaceOpenDataCallBackFunc(&onRecordReopening);
  const Reopening cases[] = {{"from the image callback", &imageReopens},
                             {"from the record callback", &recordReopens}};
  for (int round = 0; round < 6; ++round) {
    const Reopening& c = cases[round % 2];
    SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
    resetCounts();
    reopenResult = -100;
    ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED);
    c.armed->store(true);
    ASSERT_TRUE(HostRecorder::waitFor([] { return reopenResult.load() != -100; }, 5s));
    EXPECT_EQ(reopenResult.load(), VISTREL_OPEN_STARTED);
    EXPECT_TRUE(librarySession().running());
    // The new session delivers, at its own output width.
    imagesBegun = 0;
    recordsBegun = 0;
    EXPECT_TRUE(HostRecorder::waitFor([] { return imagesBegun > 2 && recordsBegun > 2; }, 5s));
    withinOrFail([] { Close(); }, 5s, "the host's Close of the session opened in a callback");
    closeReturned = true;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(begunAfterClose.load(), 0);
  }
}

// The image pointer is valid and unchanged for the whole call, however long the host keeps it
// and however many frames arrive meanwhile; afterwards the buffer is reused.
std::atomic<int> slowImages{0};
std::atomic<int> changedDuringCall{0};
std::atomic<const unsigned char*> lastPointer{nullptr};
std::atomic<int> pointerChanges{0};

void onSlowImage(const unsigned char* image, int width, int height, int channels) {
  const size_t bytes = static_cast<size_t>(width) * height * channels;
  const std::vector<unsigned char> before(image, image + bytes);
  std::this_thread::sleep_for(40ms);  // more than two frames of a 60 Hz camera
  if (!std::equal(before.begin(), before.end(), image)) ++changedDuringCall;
  if (lastPointer.exchange(image) != image) ++pointerChanges;
  ++slowImages;
}

TEST_F(HostContract, AnImageStaysUnchangedUntilItsCallReturns) {
  SetFaceImgDataCallBackFunc(&onSlowImage);
  for (const int width : {640, 320}) {  // the working image itself, then a resized copy
    SCOPED_TRACE("output width " + std::to_string(width));
    slowImages = 0;
    ASSERT_EQ(OpenFaceCap(0, 1, width), VISTREL_OPEN_STARTED);
    EXPECT_TRUE(HostRecorder::waitFor([] { return slowImages.load() >= 12; }, 10s));
    withinOrFail([] { Close(); }, 5s, "Close after slow image callbacks");
    EXPECT_EQ(changedDuringCall.load(), 0);
  }
  // The camera image is delivered from the buffers that rotate, the resized one from one buffer.
  EXPECT_GT(pointerChanges.load(), 2);
}

}  // namespace

}  // namespace vistrel
