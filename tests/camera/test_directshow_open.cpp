// Opening and stopping the camera on the DirectShow backend, over the fake DirectShow: the order
// of the graph's steps, every failing step, device selection and the callback's COM answers.
#include "directshow_fixture.h"

namespace vistrel::camera {
namespace {

TEST_F(CameraOpen, RunsAtTheNearestSizeWithTheRequestedInterval) {
  use({cameraOffering(
      {videoInfoType(kYuy2, 640, 480, 333333), videoInfoType(kMjpg, 1280, 720, 333333)})});
  ASSERT_EQ(camera_.open(0, recordFrame, 1920, 1080, 60), 0);
  ASSERT_TRUE(waitForFrames(1));
  camera_.stop();
  const auto setFormat = framework_->callsOf(Step::SetFormat);
  ASSERT_EQ(setFormat.size(), 1u);
  EXPECT_EQ(setFormat[0].detail, "MJPG 1280x720@166666")
      << "the chosen entry's subtype, not the one the device was in";
  EXPECT_EQ(received.width, 1280);
  EXPECT_EQ(received.height, 720);
  EXPECT_EQ(received.channels, 4);
}

TEST_F(CameraOpen, BuildsTheGraphInOrder) {
  use({Device{}});
  ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, 30), 0);
  camera_.stop();
  std::vector<std::string> steps;
  for (const auto& call : framework_->calls()) {
    if (call.step == Step::InitializeThread || call.step == Step::UninitializeThread) continue;
    steps.push_back(std::string(fake::stepName(call.step)) +
                    (call.detail.empty() ? "" : "(" + call.detail + ")"));
  }
  const std::vector<std::string> expected = {"CreateFilterGraph",
                                             "CreateCaptureGraphBuilder",
                                             "QueryMediaControl",
                                             "QueryMediaEvent",
                                             "QueryVideoWindow",
                                             "SetFiltergraph",
                                             "CreateDeviceEnumerator",
                                             "CreateVideoInputEnumerator",
                                             "MonikerReset",
                                             "MonikerNext",
                                             "BindToStorage(0)",
                                             "ReadFriendlyName",
                                             "BindToObject(0)",
                                             "FindStreamConfig",
                                             "GetFormat",
                                             "EnumPins",
                                             "EnumMediaTypes",
                                             "SetFormat(YUY2 640x480@333333)",
                                             "AddFilter(Video capture)",
                                             "CreateSampleGrabber",
                                             "AddFilter(Sample Grabber)",
                                             "QuerySampleGrabber",
                                             "ScreenBitsPerPixel",
                                             "SetMediaType(RGB32)",
                                             "CreateNullRenderer",
                                             "AddFilter(NullRenderer)",
                                             "RenderStream",
                                             "SetOneShot(FALSE)",
                                             "SetBufferSamples(FALSE)",
                                             "SetCallback(1)",
                                             "Run",
                                             "StopWhenReady"};
  EXPECT_EQ(steps, expected);
  expectAllReleased("after stop");
}

// Every step of open can fail; each failure ends idle with everything released once.
TEST_F(CameraOpen, EveryFailingStepEndsIdleAndReleased) {
  const struct {
    Step step;
    int nth;
  } cases[] = {
      {Step::CreateFilterGraph, 1},
      {Step::CreateCaptureGraphBuilder, 1},
      {Step::QueryMediaControl, 1},
      {Step::QueryMediaEvent, 1},
      {Step::QueryVideoWindow, 1},
      {Step::SetFiltergraph, 1},
      {Step::CreateDeviceEnumerator, 1},
      {Step::CreateVideoInputEnumerator, 1},
      {Step::MonikerNext, 1},
      {Step::BindToObject, 1},
      {Step::FindStreamConfig, 1},
      {Step::GetFormat, 1},
      {Step::AddFilter, 1},
      {Step::CreateSampleGrabber, 1},
      {Step::AddFilter, 2},
      {Step::QuerySampleGrabber, 1},
      {Step::CreateNullRenderer, 1},
      {Step::RenderStream, 1},
      {Step::SetOneShot, 1},
      {Step::SetBufferSamples, 1},
      {Step::SetCallback, 1},
      {Step::Run, 1},
  };
  for (const auto& c : cases) {
    framework_ = std::make_shared<FakeDirectShow>();
    use({Device{}});
    framework_->failAt(c.step, kFail, c.nth);
    const std::string why = std::string(fake::stepName(c.step)) + " #" + std::to_string(c.nth);
    EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1) << why;
    expectAllReleased(why);
    EXPECT_FALSE(framework_->streaming()) << why;
    EXPECT_EQ(framework_->callsOf(Step::Run).size(), c.step == Step::Run ? 1u : 0u) << why;
    if (c.step == Step::Run) {
      EXPECT_EQ(framework_->callsOf(Step::Stop).size(), 1u) << why;
    }
    // The camera is idle, not broken: the next open succeeds.
    EXPECT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0) << why;
    camera_.stop();
  }
}

TEST_F(CameraOpen, IgnoredResultsDoNotFailTheOpen) {
  const struct {
    Step step;
    int expected;
  } cases[] = {
      {Step::MonikerReset, 0},
      {Step::SetFormat, 0},
      // Ignored by the camera, but what follows fails: no pins leave an empty catalogue, and a
      // grabber without a media type cannot be connected.
      {Step::EnumPins, -1},
      {Step::SetMediaType, -1},
  };
  for (const auto& c : cases) {
    framework_ = std::make_shared<FakeDirectShow>();
    use({Device{}});
    framework_->failAt(c.step);
    EXPECT_EQ(camera_.open(0, nullptr, 640, 480, 30), c.expected) << fake::stepName(c.step);
    camera_.stop();
  }
}

TEST_F(CameraOpen, RunStillChangingStateCountsAsStarted) {
  use({Device{}});
  framework_->failAt(Step::Run, kFalse);
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
  EXPECT_TRUE(waitForFrames(1));
  camera_.stop();
}

TEST_F(CameraOpen, RefusedDevicesAndSizes) {
  Device unbindable;
  unbindable.objectBindFails = true;
  Device noFormats = cameraOffering({});
  use({Device{}, unbindable, noFormats});
  const struct {
    const char* why;
    int index, width, height, fps;
  } cases[] = {{"index == count", 3, 640, 480, 30}, {"negative index", -1, 640, 480, 30},
               {"bind fails", 1, 640, 480, 30},     {"empty catalogue", 2, 640, 480, 30},
               {"negative width", 0, -1, 480, 30},  {"negative height", 0, 640, -1, 30},
               {"zero fps", 0, 640, 480, 0}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(camera_.open(c.index, recordFrame, c.width, c.height, c.fps), -1) << c.why;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.width < 0 || c.height < 0 ? "Unsupport picture size!\n" : "") << c.why;
    expectAllReleased(c.why);
  }
}

// Every open and every count enumerates the devices afresh and keeps no enumerator after it:
// one kept would outlive the COM of the call that made it.
TEST_F(CameraOpen, EachOperationEnumeratesAfreshAndKeepsNoEnumerator) {
  use({Device{}});
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  EXPECT_EQ(framework_->alive(Object::MonikerEnumerator), 0) << "while the camera runs";
  EXPECT_EQ(framework_->alive(Object::DeviceEnumerator), 0) << "while the camera runs";
  camera_.stop();
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  camera_.stop();
  EXPECT_EQ(framework_->created(Object::MonikerEnumerator), 2);
  EXPECT_EQ(camera_.countCameras(), 1);
  EXPECT_EQ(framework_->created(Object::MonikerEnumerator), 3);
  EXPECT_EQ(framework_->alive(Object::MonikerEnumerator), 0);
  EXPECT_EQ(framework_->alive(Object::DeviceEnumerator), 0);
}

TEST_F(CameraOpen, NullSinkOpensAndDeliversNothing) {
  use({Device{}});
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, kFps), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (framework_->framesDelivered() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  camera_.stop();
  EXPECT_GE(framework_->framesDelivered(), 3) << "the grabber called back";
  EXPECT_EQ(framesReceived(), 0);
}

TEST_F(CameraOpen, StopIsSafeWhenIdleAndTwice) {
  use({Device{}});
  camera_.stop();
  camera_.stop();
  ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
  ASSERT_TRUE(waitForFrames(2));
  camera_.stop();
  received.cameraStopped = true;
  const long delivered = framework_->framesDelivered();
  camera_.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(received.afterStop, 0) << "no sink call once stop has returned";
  EXPECT_EQ(framework_->framesDelivered(), delivered);
  EXPECT_EQ(framework_->callsOf(Step::StopWhenReady).size(), 1u) << "the second stop is a no-op";
  expectAllReleased("after two stops");
}

TEST_F(CameraOpen, DestroyingARunningCameraStopsItFirst) {
  framework_->addDevice(Device{});
  {
    vtCap camera(fake::backendOver(framework_));
    ASSERT_EQ(camera.open(0, recordFrame, 640, 480, kFps), 0);
    ASSERT_TRUE(waitForFrames(1));
  }
  EXPECT_FALSE(framework_->streaming());
  for (int kind = 0; kind < fake::kObjectKinds; ++kind) {
    EXPECT_EQ(framework_->alive(static_cast<Object>(kind)), 0) << kind;
  }
}

// The list numbers named devices only; the same number opens the same device, and no number
// opens the unnamed one.
TEST_F(CameraOpen, IndicesOpenExactlyTheListedDevices) {
  Device unnamed;
  unnamed.friendlyName.reset();
  use({Device{}, unnamed, Device{}});
  ASSERT_EQ(camera_.countCameras(), 2);
  const struct {
    int index;
    int result;
    const char* bound;  // the device bound, by its position among all
  } cases[] = {{0, 0, "0"}, {1, 0, "2"}, {2, -1, nullptr}};
  for (const auto& c : cases) {
    const size_t before = framework_->callsOf(Step::BindToObject).size();
    EXPECT_EQ(camera_.open(c.index, nullptr, 640, 480, 30), c.result) << c.index;
    camera_.stop();
    const auto binds = framework_->callsOf(Step::BindToObject);
    if (!c.bound) {
      EXPECT_EQ(binds.size(), before) << c.index << " opens nothing";
      continue;
    }
    ASSERT_EQ(binds.size(), before + 1) << c.index;
    EXPECT_EQ(binds.back().detail, c.bound) << c.index;
  }
}

// A size offered only in a subtype Windows cannot decode is passed over for one it can.
TEST_F(CameraOpen, SampleGrabberCallbackAnswersAsCom) {
  use({Device{}});
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  camera_.stop();
  SampleGrabberCallbackInterface* callback = framework_->registeredCallback();
  ASSERT_NE(callback, nullptr);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(callback->queryInterface(guids::kIidUnknown, &object), kOk);
  EXPECT_EQ(object, callback);
  object = nullptr;
  EXPECT_EQ(callback->queryInterface(guids::kIidSampleGrabberCB, &object), kOk);
  EXPECT_EQ(object, callback);
  EXPECT_EQ(callback->queryInterface(guids::kFormatVideoInfo, &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(callback->queryInterface(guids::kIidUnknown, nullptr), kPointer);
  EXPECT_EQ(callback->addRef(), 1u);
  EXPECT_EQ(callback->release(), 2u);
  EXPECT_EQ(callback->sampleCB(0.0, nullptr), kNotImplemented);
  std::uint8_t pixels[4] = {};
  EXPECT_EQ(callback->bufferCB(0.0, pixels, sizeof pixels), kOk) << "no sink: dropped";
}

}  // namespace
}  // namespace vistrel::camera
