// What a host sees when its V4L2 camera is unplugged while a session runs: images stop, records
// say there is no face, the camera leaves the list, and once it is back OpenFaceCap starts a new
// session at once.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "camera/v4l2/v4l2_backend.h"
#include "fake_v4l2_node.h"
#include "host_recorder.h"
#include "interface/library.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

bool lastRecordHasFace(int expected) {
  const std::vector<FaceOpenData> records = HostRecorder::instance().records();
  return !records.empty() && records.back().hasFace == expected;
}

TEST(CameraLoss, RecordsSayNoFaceAndTheCameraOpensAgainOnceBack) {
  HostRecorder& host = HostRecorder::instance();
  host.reset();
  librarySession().installModels(
      std::make_unique<ScriptedDetector>(
          std::deque<std::vector<FaceBox>>{{FaceBox{240, 160, 160, 160, 0.9f}}}),
      std::make_unique<ScriptedLandmarker>());
  auto node = std::make_shared<vistrel::camera::v4l2::FakeNode>();
  node->offers = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {{1, 30}}}};
  node->current.width = 640;
  node->current.height = 480;
  node->current.pixelformat = V4L2_PIX_FMT_YUYV;
  librarySession().useCameraBackend(std::make_shared<vistrel::camera::v4l2::V4l2Backend>(node));
  Init(nullptr);
  SetFaceImgDataCallBackFunc(&HostRecorder::onImage);
  SetFaceOpenDataCallBackFunc(&HostRecorder::onFaceData);
  ASSERT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED);
  ASSERT_TRUE(HostRecorder::waitFor([] { return lastRecordHasFace(1); })) << "a face is tracked";

  node->gone = true;
  ASSERT_TRUE(HostRecorder::waitFor([] { return lastRecordHasFace(0); }))
      << "records say no face once the camera is gone";
  const int images = host.images();
  const size_t records = host.records().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(host.images(), images + 1) << "at most a frame in hand follows";
  EXPECT_GT(host.records().size(), records) << "records go on, every 16 ms";
  for (size_t i = records; i < host.records().size(); ++i) {
    EXPECT_EQ(host.records()[i].hasFace, 0) << "record " << i;
  }
  EXPECT_EQ(GetCamerasCount(), -1) << "the only camera is gone";
  EXPECT_LT(node->callsWhileGone, 100) << "the capture thread gave up instead of spinning";

  node->gone = false;  // plugged in again
  EXPECT_EQ(OpenFaceCap(0, 0, 640), VISTREL_OPEN_STARTED) << "no Close needed first";
  const int before = host.images();
  EXPECT_TRUE(HostRecorder::waitFor([&] { return host.images() > before + 2; }));
  EXPECT_TRUE(HostRecorder::waitFor([] { return lastRecordHasFace(1); }));
  Close();
  EXPECT_EQ(node->openDescriptors, 0);
}

}  // namespace

}  // namespace vistrel
