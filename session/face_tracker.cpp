#include "session/face_tracker.h"

#include <exception>
#include <string>

#include "diagnostics/diagnostic.h"
#include "geometry/face_geometry.h"
#include "inference/face_detector.h"
#include "session/track_frame.h"

namespace {

constexpr float kDetectScale = 1.1f;
constexpr float kBoxHoldOverlap = 0.85f;
constexpr float kRollThreshold = 1.0f;
constexpr float kFaceBoxScale = 1.3f;
constexpr int kLeftInnerEyeCorner = 39;
constexpr int kRightInnerEyeCorner = 42;

// The library's networks behind the interfaces the tracking step uses.
class NetworkDetector final : public DetectorStage {
 public:
  explicit NetworkDetector(int threads) : detector_(threads, 0.7f, 0.3f) {}
  bool ready() const { return detector_.ready(); }
  int detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale,
             float verticalShift) override {
    return detector_.detect(frame, boxes, scale, verticalShift);
  }

 private:
  FaceDetector detector_;
};

class NetworkLandmarker final : public LandmarkerStage {
 public:
  explicit NetworkLandmarker(int threads) : landmarker_(threads) {}
  bool ready() const { return landmarker_.ready(); }
  LandmarkPresence run(const cv::Mat& crop, cv::Point3f* landmarks, float presenceThreshold,
                       DenseLandmarks& dense) override {
    return landmarker_.run(crop, landmarks, presenceThreshold, &dense);
  }

 private:
  FaceLandmarker landmarker_;
};

}  // namespace

FaceTracker::FaceTracker() = default;
FaceTracker::~FaceTracker() = default;

bool FaceTracker::createNetworks(int threads) {
  try {
    auto detector = std::make_unique<NetworkDetector>(threads);
    auto landmarker = std::make_unique<NetworkLandmarker>(threads);
    if (!detector->ready() || !landmarker->ready()) return false;
    detector_ = std::move(detector);
    landmarker_ = std::move(landmarker);
  } catch (const std::exception& e) {
    vistrel::diagnostic(vistrel::DiagnosticLevel::error, "session",
                        std::string("the networks could not be created: ") + e.what());
    return false;
  }
  return true;
}

void FaceTracker::setStages(std::unique_ptr<DetectorStage> detector,
                            std::unique_ptr<LandmarkerStage> landmarker) {
  detector_ = std::move(detector);
  landmarker_ = std::move(landmarker);
}

void FaceTracker::reset() {
  roll_ = 0.0f;
  lastDetection_ = cv::Rect();
}

int FaceTracker::track(const cv::Mat& image, FaceResult& result) {
  result.imageWidth = image.cols;
  result.imageHeight = image.rows;
  hasMesh_ = false;
  if (!ready()) {
    result.hasFace = false;
    return -2;
  }

  detector_->detect(image, boxes_, kDetectScale, 0.0f);
  if (boxes_.empty()) {
    result.hasFace = false;
    roll_ = 0.0f;
    return -2;
  }
  result.hasFace = true;

  cv::Rect chosen = chooseFace(boxes_, lastDetection_, image.cols, image.rows);
  lastDetection_ = chosen;
  filter_.smoothBox(chosen, kBoxHoldOverlap);

  bool rotated = false;
  alignedCrop(image, crop_, chosen, -roll_, kRollThreshold, rotated);
  if (!rotated) roll_ = 0.0f;

  result.hasFace = landmarker_->run(crop_, result.points, landmarkThreshold_, dense_).present;
  if (!result.hasFace) {
    roll_ = 0.0f;
    return -2;
  }
  placeMesh(chosen, crop_.size());

  cv::Point2f p[kFacePointCount];
  for (int k = 0; k < kFacePointCount; ++k)
    p[k] = cv::Point2f(result.points[k].x, result.points[k].y);
  rotatePoints(p, kFacePointCount, crop_.cols, crop_.rows, roll_);
  filter_.smoothPoints(p, kFacePointCount);
  for (int k = 0; k < kFacePointCount; ++k) {
    result.points[k].x = static_cast<float>(chosen.x) + p[k].x;
    result.points[k].y = static_cast<float>(chosen.y) + p[k].y;
  }

  const cv::Rect box =
      holdReportedBox(reportedBox_, boxFromPoints(result.points, kFacePointCount, kFaceBoxScale));
  reportedBox_ = box;
  result.faceLeft = box.x;
  result.faceTop = box.y;
  result.faceRight = box.x + box.width;
  result.faceBottom = box.y + box.height;

  roll_ = limitRoll(rollAngle(p[kLeftInnerEyeCorner], p[kRightInnerEyeCorner]));
  result.updated = true;
  return 0;
}

// The dense set goes through the 70 points' mapping, before the roll is measured anew.
void FaceTracker::placeMesh(const cv::Rect& crop, const cv::Size& cropSize) {
  for (int k = 0; k < kMeshPoints; ++k) turned_[k] = {dense_.points[k].x, dense_.points[k].y};
  rotatePoints(turned_, kMeshPoints, cropSize.width, cropSize.height, roll_);
  for (int k = 0; k < kMeshPoints; ++k) {
    mesh_[k] = cv::Point3f(static_cast<float>(crop.x) + turned_[k].x,
                           static_cast<float>(crop.y) + turned_[k].y, dense_.points[k].z);
  }
  hasMesh_ = true;
}
