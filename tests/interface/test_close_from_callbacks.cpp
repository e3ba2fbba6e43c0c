// Close called from inside the host's callbacks: from both at once, meeting the host's own
// Close, and followed at once by a new OpenFaceCap. None of it may hang, overlap two sessions or
// deliver anything after the host's Close returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "host_recorder.h"
#include "interface/library.h"
#include "interface/vistrel_testing.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

using namespace std::chrono_literals;

std::atomic<int> images{0};
std::atomic<int> records{0};
// Armed callbacks call Close once; with both armed they meet first, so both Close calls overlap.
std::atomic<bool> imageCloses{false};
std::atomic<bool> recordCloses{false};
std::atomic<int> arrivedToClose{0};
std::atomic<int> returnedFromClose{0};
std::atomic<bool> hostClosed{true};
std::atomic<int> callbacksAfterHostClose{0};

void closeFromCallback(std::atomic<bool>& armed, int meeting) {
  if (!armed.exchange(false)) return;
  ++arrivedToClose;
  HostRecorder::waitFor([meeting] { return arrivedToClose.load() >= meeting; }, 1000ms);
  Close();
  ++returnedFromClose;
}

int meetingSize() {
  return (imageCloses.load() ? 1 : 0) + (recordCloses.load() ? 1 : 0);
}

std::atomic<int> meeting{1};

void onImage(const unsigned char*, int, int, int) {
  if (hostClosed.load()) ++callbacksAfterHostClose;
  ++images;
  closeFromCallback(imageCloses, meeting.load());
}

void onRecord(const FaceOpenData*) {
  if (hostClosed.load()) ++callbacksAfterHostClose;
  ++records;
  closeFromCallback(recordCloses, meeting.load());
}

// A hang here would also hang the process at exit (the library's destructor closes the
// session), so a call that does not come back ends the test program as a failure.
template <typename Call>
void withinOrFail(Call call, std::chrono::milliseconds limit, const char* what) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not return within %lld ms (deadlock)\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
}

class CloseFromCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    librarySession().installModels(
        std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
        std::make_unique<ScriptedLandmarker>());
    vtTestUseSimulatedCamera("Callback camera", 640, 480, 60);
    Init(nullptr);
    SetFaceImgDataCallBackFunc(&onImage);
    SetFaceOpenDataCallBackFunc(&onRecord);
  }
  void TearDown() override {
    imageCloses = false;
    recordCloses = false;
    withinOrFail([] { Close(); }, 10s, "the host's Close at the end of the test");
    hostClosed = true;
    SetFaceImgDataCallBackFunc(nullptr);
    SetFaceOpenDataCallBackFunc(nullptr);
  }

  void open() {
    images = 0;
    records = 0;
    arrivedToClose = 0;
    returnedFromClose = 0;
    hostClosed = false;
    ASSERT_EQ(OpenFaceCap(0, 1, 640), VISTREL_OPEN_STARTED);
  }
  // The host's Close: it returns, and nothing reaches the host after it.
  static void hostCloseEndsEverything(const char* what, int round) {
    withinOrFail([] { Close(); }, 10s, what);
    hostClosed = true;
    EXPECT_FALSE(librarySession().running()) << what << ", round " << round;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callbacksAfterHostClose.load(), 0) << what << ", round " << round;
  }
  void arm(bool image, bool record) {
    imageCloses = image;
    recordCloses = record;
    meeting = meetingSize();
  }
};

TEST_F(CloseFromCallbacks, BothCallbacksClosingAtOnceEndTheSessionWithoutAHang) {
  for (int round = 0; round < 5; ++round) {
    arm(true, true);
    open();
    withinOrFail([] { HostRecorder::waitFor([] { return returnedFromClose.load() == 2; }, 10s); },
                 15s, "Close from both callbacks");
    ASSERT_EQ(returnedFromClose.load(), 2) << "round " << round;
    // The session ends by itself: after the callbacks in flight, nothing more arrives.
    std::this_thread::sleep_for(100ms);
    const int imagesSoFar = images.load();
    const int recordsSoFar = records.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(images.load(), imagesSoFar) << "round " << round;
    EXPECT_EQ(records.load(), recordsSoFar) << "round " << round;
    hostCloseEndsEverything("the host's Close after both callbacks' Close", round);
  }
}

TEST_F(CloseFromCallbacks, OpenRightAfterACallbacksCloseWaitsForTheEndingSession) {
  for (int round = 0; round < 20; ++round) {
    arm(round % 2 == 0, round % 2 == 1);  // from the image, then from the record callback
    open();
    ASSERT_TRUE(HostRecorder::waitFor([] { return returnedFromClose.load() == 1; }, 5s))
        << "round " << round;
    // At once, while the closed session is still ending.
    int opened = 0;
    withinOrFail([&] { opened = OpenFaceCap(0, 1, 640); }, 10s, "OpenFaceCap after a Close");
    ASSERT_EQ(opened, VISTREL_OPEN_STARTED) << "round " << round;
    images = 0;
    records = 0;
    EXPECT_TRUE(HostRecorder::waitFor([] { return images.load() > 2 && records.load() > 2; }, 5s))
        << "the new session delivers, round " << round;
    hostCloseEndsEverything("the host's Close of the new session", round);
  }
}

TEST_F(CloseFromCallbacks, HostCloseMeetingACallbacksCloseReturnsAndEndsEverything) {
  for (int round = 0; round < 20; ++round) {
    open();
    ASSERT_TRUE(HostRecorder::waitFor([] { return images.load() > 0; }, 5s));
    arm(round % 2 == 0, round % 2 == 1);
    HostRecorder::waitFor([] { return arrivedToClose.load() > 0; }, 1000ms);
    hostCloseEndsEverything("the host's Close meeting a callback's Close", round);
    imageCloses = false;
    recordCloses = false;
  }
  open();  // and the next session still works
  EXPECT_TRUE(HostRecorder::waitFor([] { return images.load() > 2; }, 5s));
}

}  // namespace

}  // namespace vistrel
