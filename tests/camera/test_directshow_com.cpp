// COM on the threads that work the camera, over the fake DirectShow: nothing when the backend is
// made or destroyed (the library does both while it loads and unloads), each operation's own
// initialisation given back on its thread, the opening thread's kept for as long as its graph
// runs, and a host thread's own apartment used as it is.
#include <future>

#include "directshow_fixture.h"

namespace vistrel::camera {
namespace {

size_t comCalls(const FakeDirectShow& framework) {
  return framework.callsOf(Step::InitializeThread).size() +
         framework.callsOf(Step::UninitializeThread).size();
}

TEST_F(CameraOpen, EntersComOnlyWhileWorkingTheCameraWhateverTheHostThreadHas) {
  enum class Host { none, apartmentThreaded, multithreaded };
  const struct {
    const char* why;
    Host host;
    int heldWhileRunning;  // the camera's own initialisations on this thread while it runs
  } cases[] = {{"no COM", Host::none, 1},
               {"host apartment-threaded", Host::apartmentThreaded, 1},
               {"host multithreaded (RPC_E_CHANGED_MODE)", Host::multithreaded, 0}};
  for (const auto& c : cases) {
    framework_ = std::make_shared<FakeDirectShow>();
    if (c.host != Host::none) framework_->hostInitializesThread(c.host == Host::multithreaded);
    use({Device{}});
    EXPECT_EQ(comCalls(*framework_), 0u) << c.why << ": nothing at construction";

    EXPECT_EQ(camera_.countCameras(), 1) << c.why;
    EXPECT_EQ(framework_->com().camera, 0) << c.why << ": the count gave its COM back";
    ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0) << c.why;
    EXPECT_EQ(framework_->com().camera, c.heldWhileRunning) << c.why << ": while the graph runs";
    EXPECT_TRUE(waitForFrames(1)) << c.why;
    camera_.stop();
    expectAllReleased(c.why);

    const size_t initialisations = framework_->callsOf(Step::InitializeThread).size();
    EXPECT_GE(initialisations, 4u) << c.why << ": count, open, formats, start, stop";
    EXPECT_EQ(framework_->callsOf(Step::UninitializeThread).size(),
              c.host == Host::multithreaded ? 0u : initialisations)
        << c.why;
    const size_t before = comCalls(*framework_);
    camera_.useBackend(fake::backendOver(std::make_shared<FakeDirectShow>()));  // destroys it
    EXPECT_EQ(comCalls(*framework_), before) << c.why << ": nothing at destruction";
    EXPECT_EQ(framework_->com().host, c.host == Host::none ? 0 : 1) << c.why << ": the host's own";
    for (const std::string& fault : framework_->comFaults())
      ADD_FAILURE() << c.why << ": " << fault;
    if (c.host != Host::none) framework_->hostUninitializesThread();
  }
}

// A graph a host thread opened and another thread stopped (a session ended by its own worker):
// the opening thread's initialisation is given back the next time that thread works the camera,
// since only it can give it back.
TEST_F(CameraOpen, ComKeptForAGraphStoppedElsewhereIsGivenBackOnItsThreadsNextCall) {
  use({Device{}});
  std::promise<void> opened, stopped;
  std::thread::id opener;
  int heldAfterStop = -1, heldAfterCount = -1;
  std::thread host([&] {
    opener = std::this_thread::get_id();
    EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
    opened.set_value();
    stopped.get_future().wait();
    heldAfterStop = framework_->com().camera;
    EXPECT_EQ(camera_.countCameras(), 1);
    heldAfterCount = framework_->com().camera;
  });
  opened.get_future().wait();
  EXPECT_EQ(framework_->com(opener).camera, 1) << "the opening thread holds COM for its graph";
  EXPECT_TRUE(waitForFrames(1));
  camera_.stop();
  EXPECT_EQ(framework_->com().camera, 0) << "the stopping thread's own call is balanced";
  stopped.set_value();
  host.join();
  EXPECT_EQ(heldAfterStop, 1) << "nothing can give it back from another thread";
  EXPECT_EQ(heldAfterCount, 0) << "given back by its thread's next call";
  expectAllReleased("after the stop and the count");
}

}  // namespace
}  // namespace vistrel::camera
