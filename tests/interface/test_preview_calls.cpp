// The preview functions on a small real screen (Xvfb at 1366 x 768): windows larger than the
// screen, and calls from a thread other than the window's, racing the window's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "interface/library.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

using namespace std::chrono_literals;

class PreviewCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    librarySession().installModels(
        std::make_unique<ScriptedDetector>(std::deque<std::vector<FaceBox>>{{}}),
        std::make_unique<ScriptedLandmarker>());
    Init(nullptr);
  }
  void TearDown() override { CloseImgWindow(); }
};

struct WindowSize {
  int width, height;
};

TEST_F(PreviewCalls, WindowsLargerThanTheScreenOpenUpToTheLimit) {
  for (const WindowSize size :
       {WindowSize{1920, 1080}, WindowSize{16384, 64}, WindowSize{64, 16384}, WindowSize{1, 1}}) {
    ASSERT_TRUE(CreateImgWindow("large", size.width, size.height, 16384, -16384, 1, true))
        << size.width << " x " << size.height << " on a 1366 x 768 screen";
    const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 1366) << "the test's screen";
    int width = 0;
    int height = 0;
    glfwGetWindowSize(libraryState().preview.nativeWindow(), &width, &height);
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(height, size.height);
    ImshowImg();
    CloseImgWindow();
  }
  for (const WindowSize size : {WindowSize{16385, 64}, WindowSize{64, 0}, WindowSize{-1, 64}}) {
    EXPECT_FALSE(CreateImgWindow("refused", size.width, size.height, 0, 0, 1, true))
        << size.width << " x " << size.height;
  }
  EXPECT_FALSE(CreateImgWindow("off", 64, 64, 16385, 0, 1, true));
  EXPECT_FALSE(libraryState().windowOpen.load());
}

// The window's thread draws while another closes, draws and creates: the other thread's calls
// are refused, none of them ends the process, and the window stays the owner's until it closes.
TEST_F(PreviewCalls, CallsFromAnotherThreadAreRefusedWhileTheOwnerDraws) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> opened{false};
    std::atomic<bool> created{false};
    std::atomic<bool> otherDone{false};
    std::atomic<bool> stillOpenAfterOther{false};
    std::thread owner([&] {
      opened = CreateImgWindow("owner", 320, 180, 10, 10, 1, true);
      created = true;
      while (opened && !otherDone) ImshowImg();
      stillOpenAfterOther = libraryState().windowOpen.load();
      CloseImgWindow();
    });
    while (!created) std::this_thread::sleep_for(1ms);
    std::thread other([&] {
      for (int i = 0; i < 200; ++i) {
        CloseImgWindow();
        ImshowImg();
        EXPECT_TRUE(CreateImgWindow("other", 100, 100, 0, 0, 1, true)) << "one is open already";
      }
      otherDone = true;
    });
    other.join();
    owner.join();
    ASSERT_TRUE(opened.load());
    EXPECT_TRUE(stillOpenAfterOther.load()) << "another thread closed the owner's window";
    EXPECT_FALSE(libraryState().windowOpen.load()) << "the owner closed it";
  }
  // A later window may belong to any thread.
  std::thread([] {
    EXPECT_TRUE(CreateImgWindow("next", 200, 100, 0, 0, 1, true));
    ImshowImg();
    CloseImgWindow();
  }).join();
  EXPECT_FALSE(libraryState().windowOpen.load());
}

}  // namespace

}  // namespace vistrel
