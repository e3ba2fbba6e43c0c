// The processed image a session hands on: the face box drawn on it is exactly the box of the
// result that comes with it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camera/simulated/simulated_camera.h"
#include "session/face_cap_manager.h"
#include "support/scripted_stages.h"

namespace vistrel {

namespace {

std::mutex deliveredMutex;
FaceResult deliveredResult;
cv::Mat deliveredImage;

struct DeliveredOutput final : SessionOutput {
  void onImage(const FaceResult& result, const unsigned char* image, int width, int height,
               int channels) override {
    std::lock_guard<std::mutex> lock(deliveredMutex);
    if (!result.hasFace) return;
    deliveredResult = result;
    cv::Mat(height, width, CV_8UC(channels), const_cast<unsigned char*>(image))
        .copyTo(deliveredImage);
  }
};

TEST(SessionImage, FaceBoxIsDrawnExactlyAsTheResultDescribesIt) {
  auto landmarker = std::make_unique<ScriptedLandmarker>();
  for (int k = 0; k < kFacePointCount; ++k) {
    landmarker->points[k] = cv::Point3f(20.0f + k % 10 * 6.0f, 25.0f + k / 10 * 7.0f, 0.0f);
  }
  FaceCapManager session;
  session.installModels(std::make_unique<ScriptedDetector>(
                            std::deque<std::vector<FaceBox>>{{FaceBox{200, 100, 100, 100, 0.95f}}}),
                        std::move(landmarker));
  const cv::Mat grey(480, 640, CV_8UC3, cv::Scalar::all(90));
  session.useCameraBackend(vistrel::camera::simulated::makeSimulatedCamera("Grey", {grey}, 60));
  DeliveredOutput output;
  session.setOutput(&output);
  ASSERT_EQ(session.open(0, 640, 480, 60, 640), VISTREL_OPEN_STARTED);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool delivered = false;
  while (!delivered && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(deliveredMutex);
    delivered = !deliveredImage.empty();
  }
  session.close();
  ASSERT_TRUE(delivered) << "no image with a face";

  std::lock_guard<std::mutex> lock(deliveredMutex);
  const FaceResult& r = deliveredResult;
  const cv::Rect box(r.faceLeft, r.faceTop, r.faceRight - r.faceLeft, r.faceBottom - r.faceTop);
  ASSERT_GT(box.area(), 0);
  cv::Mat expected(480, 640, CV_8UC3, cv::Scalar::all(90));
  cv::rectangle(expected, box, cv::Scalar(255, 0, 0), 2, cv::LINE_8, 0);
  cv::Mat difference;
  cv::absdiff(expected, deliveredImage, difference);
  cv::cvtColor(difference, difference, cv::COLOR_RGB2GRAY);
  EXPECT_EQ(cv::countNonZero(difference), 0)
      << "pixels that differ from the box " << box << " drawn exactly";
}

}  // namespace

}  // namespace vistrel
