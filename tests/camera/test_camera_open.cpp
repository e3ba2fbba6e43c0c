// Opening, streaming and stopping the camera over the simulated framework.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "camera/simulated/simulated_framework.h"
#include "camera/vt_cap.h"

namespace vtcamera {
namespace {

using simulated::Device;
using simulated::Object;
using simulated::SimulatedFramework;
using simulated::Step;
using simulated::videoInfoType;

const Guid kYuy2 = fourccSubtype(0x32595559);
const Guid kMjpg = fourccSubtype(0x47504A4D);

// What the sink saw; a plain function pointer needs a global.
struct Received {
  std::mutex mutex;
  long frames = 0;
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> last;
  std::atomic<bool> cameraStopped{false};
  std::atomic<long> afterStop{0};
} received;

void recordFrame(double, unsigned char* data, int width, int height, int channels) {
  if (received.cameraStopped) ++received.afterStop;
  std::lock_guard<std::mutex> lock(received.mutex);
  ++received.frames;
  received.width = width;
  received.height = height;
  received.channels = channels;
  received.last.assign(data, data + static_cast<size_t>(width) * height * channels);
}

long framesReceived() {
  std::lock_guard<std::mutex> lock(received.mutex);
  return received.frames;
}

bool waitForFrames(long count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (framesReceived() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Fast enough for tests: 200 frames a second.
constexpr int kFps = 200;

Device cameraOffering(std::vector<MediaType> types) {
  Device device;
  device.mediaTypes = std::move(types);
  return device;
}

class CameraOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(received.mutex);
    received.frames = 0;
    received.last.clear();
    received.cameraStopped = false;
    received.afterStop = 0;
  }
  void use(std::vector<Device> devices, int screenBits = 32) {
    for (Device& device : devices) framework_->addDevice(std::move(device));
    framework_->setScreenBitsPerPixel(screenBits);
    camera_.useFramework(framework_);
  }
  // Every object the framework handed out is gone, except the enumerator the camera keeps.
  void expectAllReleased(const std::string& why, bool monikerEnumKept) {
    for (int kind = 0; kind < simulated::kObjectKinds; ++kind) {
      const auto object = static_cast<Object>(kind);
      const int expected = object == Object::MonikerEnumerator && monikerEnumKept ? 1 : 0;
      EXPECT_EQ(framework_->alive(object), expected) << why << ", object kind " << kind;
    }
  }

  std::shared_ptr<SimulatedFramework> framework_ = std::make_shared<SimulatedFramework>();
  vtCap camera_;
};

TEST_F(CameraOpen, RunsAtTheNearestSizeWithTheRequestedInterval) {
  use({cameraOffering(
      {videoInfoType(kYuy2, 640, 480, 333333), videoInfoType(kMjpg, 1280, 720, 333333)})});
  ASSERT_EQ(camera_.open(0, recordFrame, 1920, 1080, 60), 0);
  ASSERT_TRUE(waitForFrames(1));
  camera_.stop();
  const auto setFormat = framework_->callsOf(Step::SetFormat);
  ASSERT_EQ(setFormat.size(), 1u);
  EXPECT_EQ(setFormat[0].detail, "1280x720@166666");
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
    steps.push_back(std::string(simulated::stepName(call.step)) +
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
                                             "MonikerSkip(0)",
                                             "MonikerNext",
                                             "BindToObject(0)",
                                             "FindStreamConfig",
                                             "GetFormat",
                                             "EnumPins",
                                             "EnumMediaTypes",
                                             "SetFormat(640x480@333333)",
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
  expectAllReleased("after stop", /*monikerEnumKept=*/true);
}

// Every step of open can fail; each failure ends idle with everything released once.
TEST_F(CameraOpen, EveryFailingStepEndsIdleAndReleased) {
  const struct {
    Step step;
    int nth;
    bool monikerEnumKept;
  } cases[] = {
      {Step::CreateFilterGraph, 1, true},
      {Step::CreateCaptureGraphBuilder, 1, true},
      {Step::QueryMediaControl, 1, true},
      {Step::QueryMediaEvent, 1, true},
      {Step::QueryVideoWindow, 1, true},
      {Step::SetFiltergraph, 1, true},
      {Step::CreateDeviceEnumerator, 1, false},
      {Step::CreateVideoInputEnumerator, 1, false},
      {Step::MonikerNext, 1, false},
      {Step::BindToObject, 1, false},
      {Step::FindStreamConfig, 1, true},
      {Step::GetFormat, 1, true},
      {Step::AddFilter, 1, true},
      {Step::CreateSampleGrabber, 1, true},
      {Step::AddFilter, 2, true},
      {Step::QuerySampleGrabber, 1, true},
      {Step::CreateNullRenderer, 1, true},
      {Step::RenderStream, 1, true},
      {Step::SetOneShot, 1, true},
      {Step::SetBufferSamples, 1, true},
      {Step::SetCallback, 1, true},
      {Step::Run, 1, true},
  };
  for (const auto& c : cases) {
    framework_ = std::make_shared<SimulatedFramework>();
    use({Device{}});
    framework_->failAt(c.step, kFail, c.nth);
    const std::string why = std::string(simulated::stepName(c.step)) + " #" + std::to_string(c.nth);
    EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1) << why;
    expectAllReleased(why, c.monikerEnumKept);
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
      {Step::MonikerSkip, 0},
      {Step::SetFormat, 0},
      // Ignored by the camera, but what follows fails: no pins leave an empty catalogue, and a
      // grabber without a media type cannot be connected.
      {Step::EnumPins, -1},
      {Step::SetMediaType, -1},
  };
  for (const auto& c : cases) {
    framework_ = std::make_shared<SimulatedFramework>();
    use({Device{}});
    framework_->failAt(c.step);
    EXPECT_EQ(camera_.open(0, nullptr, 640, 480, 30), c.expected) << simulated::stepName(c.step);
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
    bool monikerEnumKept;
  } cases[] = {
      {"index == count", 3, 640, 480, 30, false}, {"negative index", -1, 640, 480, 30, false},
      {"bind fails", 1, 640, 480, 30, false},     {"empty catalogue", 2, 640, 480, 30, true},
      {"negative width", 0, -1, 480, 30, true},   {"negative height", 0, 640, -1, 30, true},
      {"zero fps", 0, 640, 480, 0, true}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(camera_.open(c.index, recordFrame, c.width, c.height, c.fps), -1) << c.why;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.width < 0 || c.height < 0 ? "Unsupport picture size!\n" : "") << c.why;
    expectAllReleased(c.why, c.monikerEnumKept);
  }
}

TEST_F(CameraOpen, ReusesTheEnumeratorUntilACountReplacesIt) {
  use({Device{}});
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  camera_.stop();
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  camera_.stop();
  EXPECT_EQ(framework_->created(Object::MonikerEnumerator), 1);
  EXPECT_EQ(camera_.countCameras(), 1);
  ASSERT_EQ(camera_.open(0, nullptr, 640, 480, 30), 0);
  camera_.stop();
  EXPECT_EQ(framework_->created(Object::MonikerEnumerator), 2);
  EXPECT_EQ(framework_->alive(Object::MonikerEnumerator), 1);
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
  expectAllReleased("after two stops", true);
}

TEST_F(CameraOpen, DestroyingARunningCameraStopsItFirst) {
  framework_->addDevice(Device{});
  {
    vtCap camera;
    camera.useFramework(framework_);
    ASSERT_EQ(camera.open(0, recordFrame, 640, 480, kFps), 0);
    ASSERT_TRUE(waitForFrames(1));
  }
  EXPECT_FALSE(framework_->streaming());
  for (int kind = 0; kind < simulated::kObjectKinds; ++kind) {
    EXPECT_EQ(framework_->alive(static_cast<Object>(kind)), 0) << kind;
  }
}

// The frame contract: BGR(+filler) bottom-up, channels from the screen depth.
TEST_F(CameraOpen, DeliversTheFrameContractForEachScreenDepth) {
  // Top half red, bottom half blue, 8 x 4 pixels.
  cv::Mat picture(4, 8, CV_8UC3, cv::Scalar(0, 0, 255));
  picture.rowRange(2, 4).setTo(cv::Scalar(255, 0, 0));
  const struct {
    int bits;
    std::vector<std::uint8_t> bottomPixel, topPixel;  // first and last pixel in memory
  } cases[] = {
      {32, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {24, {255, 0, 0}, {0, 0, 255}},
      {16, {0x1F, 0x00}, {0x00, 0x7C}},  // RGB555 words, little-endian
      {8, {29}, {76}},                   // grey levels of blue and red
  };
  for (const auto& c : cases) {
    SetUp();
    framework_ = std::make_shared<SimulatedFramework>();
    Device device = cameraOffering({videoInfoType(kYuy2, 8, 4, 333333)});
    device.frames = simulated::sequence({picture}, /*loop=*/true);
    use({device}, c.bits);
    ASSERT_EQ(camera_.open(0, recordFrame, 8, 4, kFps), 0) << c.bits;
    ASSERT_TRUE(waitForFrames(1)) << c.bits;
    camera_.stop();
    const int channels = c.bits / 8;
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.channels, channels);
    ASSERT_EQ(received.last.size(), 8u * 4u * channels);
    const std::vector<std::uint8_t> first(received.last.begin(), received.last.begin() + channels);
    const std::vector<std::uint8_t> last(received.last.end() - channels, received.last.end());
    EXPECT_EQ(first, c.bottomPixel) << c.bits << " bits: the bottom row comes first";
    EXPECT_EQ(last, c.topPixel) << c.bits << " bits";
  }
}

TEST_F(CameraOpen, OtherScreenDepthsFail) {
  use({Device{}}, 15);
  EXPECT_EQ(camera_.open(0, recordFrame, 640, 480, 30), -1);
  expectAllReleased("15-bit screen", true);
}

TEST_F(CameraOpen, ShortFramesFromARefusedFormatAreDropped) {
  // The device keeps streaming 320x240 while the camera was told 640x480.
  Device device = cameraOffering({videoInfoType(kYuy2, 640, 480, 50000)});
  device.currentFormat = videoInfoType(kYuy2, 320, 240, 50000);
  device.refusesSetFormat = true;
  use({device});
  ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (framework_->framesDelivered() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  camera_.stop();
  EXPECT_GE(framework_->framesDelivered(), 3);
  EXPECT_EQ(framesReceived(), 0) << "a 320x240 buffer is shorter than 640x480x4";
}

TEST_F(CameraOpen, PlaysASequenceOnceAtTheFrameRate) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 3; ++i) frames.emplace_back(4, 4, CV_8UC3, cv::Scalar(i, i, i));
  framework_ = simulated::makeSimulatedCamera("Sequence", frames, kFps, /*loop=*/false);
  camera_.useFramework(framework_);
  ASSERT_EQ(camera_.countCameras(), 1);
  ASSERT_EQ(camera_.open(0, recordFrame, 640, 480, kFps), 0);
  ASSERT_TRUE(waitForFrames(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  camera_.stop();
  EXPECT_EQ(framesReceived(), 3);
  EXPECT_EQ(received.width, 4) << "the only size offered";
  EXPECT_EQ(received.channels, 3) << "the default screen depth of 24 bits";
  EXPECT_EQ(received.last[0], 2) << "the last frame of the sequence";
}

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
}  // namespace vtcamera
