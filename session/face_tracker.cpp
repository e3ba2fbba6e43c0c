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
constexpr float kDetectorThreshold = 0.7f;  // the detector's own score threshold
constexpr int kMaxFallbackRuns = 2;
constexpr int kMaxRefinementRuns = 2;
constexpr float kFaceBoxScale = 1.3f;
constexpr int kLeftInnerEyeCorner = 39;
constexpr int kRightInnerEyeCorner = 42;

// The library's networks behind the interfaces the tracking step uses.
class NetworkDetector final : public DetectorStage {
 public:
  explicit NetworkDetector(int threads) : detector_(threads, kDetectorThreshold, 0.3f) {}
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
  following_ = false;
}

// One frame:
//  1. detect the faces; none: no face, roll 0;
//  2. choose the box to follow (chooseFace) and cut the crop turned by the previous roll;
//  3. run the landmark stage; when it rejects the box while a face is being acquired, try the
//     other strong boxes, best first (fallbackCandidates);
//  4. while acquiring, run the landmark stage again on a crop turned by the roll just measured
//     when the face still leans in its crop (leansInCrop): the network reads a face leaning by
//     more than about 20 degrees with errors of 5 to 15 degrees, a nearly upright one within 1;
//  5. turn the points back, smooth them and derive the reported box;
//  6. the new roll is that of the turned-back points before smoothing.
// While a face is followed, steps 3 and 4 run the landmark stage once, as the crop is already
// turned by the previous frame's roll.
int FaceTracker::track(const cv::Mat& image, FaceResult& result) {
  result.imageWidth = image.cols;
  result.imageHeight = image.rows;
  hasMesh_ = false;
  step_ = StepTrace();
  step_.acquisition = !following_;
  following_ = false;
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

  cv::Rect chosen = chooseFace(boxes_, lastDetection_, image.cols, image.rows);
  bool present = tryBox(image, chosen, result);
  if (!present && step_.acquisition) {
    const std::vector<cv::Rect> others =
        fallbackCandidates(boxes_, lastDetection_, kDetectorThreshold, kMaxFallbackRuns);
    for (size_t i = 0; i < others.size() && !present; ++i) {
      chosen = others[i];
      ++step_.fallbackRuns;
      present = tryBox(image, chosen, result);
    }
  }
  cv::Point2f p[kFacePointCount];
  if (present) {
    turnUpright(result, p);
    if (step_.acquisition) present = refine(image, chosen, result, p);
  }
  result.hasFace = present;
  if (!present) {
    roll_ = 0.0f;
    return -2;
  }
  following_ = true;
  step_.cropRoll = roll_;
  step_.measuredRoll = limitRoll(rollAngle(p[kLeftInnerEyeCorner], p[kRightInnerEyeCorner]));
  placeMesh(chosen, crop_.size());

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

  // The next crop turns by the landmark stage's own reading: the smoothed points lag a turning
  // head by up to about 5 degrees at 150 degrees a second, the reading by less than 3.
  roll_ = step_.measuredRoll;
  result.updated = true;
  return 0;
}

// Follows `box` from now on, lets the filter hold it, and runs the landmark stage on its crop;
// box becomes the box the crop was cut from.
bool FaceTracker::tryBox(const cv::Mat& image, cv::Rect& box, FaceResult& result) {
  lastDetection_ = box;
  filter_.smoothBox(box, kBoxHoldOverlap);
  return runLandmarks(image, box, result);
}

// The crop of box turned by -roll (plain when the roll is within the threshold, which then
// resets it to 0) through the landmark stage.
bool FaceTracker::runLandmarks(const cv::Mat& image, const cv::Rect& box, FaceResult& result) {
  bool rotated = false;
  alignedCrop(image, crop_, box, -roll_, kRollThreshold, rotated);
  if (!rotated) roll_ = 0.0f;
  ++step_.landmarkRuns;
  return landmarker_->run(crop_, result.points, landmarkThreshold_, dense_).present;
}

// Turns the crop by the roll its points show and runs the landmark stage again, up to
// kMaxRefinementRuns times while the face still leans in the crop; the last run's points,
// presence and roll are taken.
bool FaceTracker::refine(const cv::Mat& image, const cv::Rect& box, FaceResult& result,
                         cv::Point2f* upright) {
  for (int run = 0; run < kMaxRefinementRuns; ++run) {
    const float measured =
        limitRoll(rollAngle(upright[kLeftInnerEyeCorner], upright[kRightInnerEyeCorner]));
    if (!leansInCrop(measured, roll_, kRollThreshold)) break;
    roll_ = measured;
    ++step_.refinementRuns;
    if (!runLandmarks(image, box, result)) return false;
    turnUpright(result, upright);
  }
  return true;
}

// The landmark stage's points in crop pixels, turned back by the roll the crop was turned by.
void FaceTracker::turnUpright(const FaceResult& result, cv::Point2f* upright) const {
  for (int k = 0; k < kFacePointCount; ++k)
    upright[k] = cv::Point2f(result.points[k].x, result.points[k].y);
  rotatePoints(upright, kFacePointCount, crop_.cols, crop_.rows, roll_);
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
