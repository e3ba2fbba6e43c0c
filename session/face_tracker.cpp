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
constexpr float kDetectorThreshold = 0.7f;  // the detector's own score threshold
constexpr int kMaxFallbackRuns = 2;
constexpr float kFaceBoxScale = 1.3f;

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
//     more than about 20 degrees with errors of 5 to 25 degrees, a nearly upright one within 1;
//  5. turn the points back, smooth them and derive the reported box;
//  6. the new roll is that of the turned-back points before smoothing.
// While a face is followed the landmark stage runs once a frame: its crop is already turned by
// the previous frame's roll.
int FaceTracker::track(const cv::Mat& image, FaceResult& result) {
  result.imageWidth = image.cols;
  result.imageHeight = image.rows;
  hasMesh_ = false;
  step_ = StepTrace();
  step_.acquisition = !following_;
  following_ = false;
  if (!ready()) {
    result.hasFace = false;
    boxes_.clear();
    return -2;
  }

  detector_->detect(image, boxes_, kDetectScale, 0.0f);
  if (boxes_.empty()) {
    result.hasFace = false;
    roll_ = 0.0f;
    return -2;
  }

  cv::Point2f p[kFacePointCount];
  cv::Rect chosen = chooseFace(boxes_, lastDetection_, image.cols, image.rows);
  bool present = tryBox(image, chosen, result, p);
  if (!present && step_.acquisition) {
    const std::vector<cv::Rect> others =
        fallbackCandidates(boxes_, lastDetection_, kDetectorThreshold, kMaxFallbackRuns);
    for (size_t i = 0; i < others.size() && !present; ++i) {
      chosen = others[i];
      ++step_.fallbackRuns;
      present = tryBox(image, chosen, result, p);
    }
  }
  if (present && step_.acquisition) {
    present =
        look_.refine(*landmarker_, image, chosen, roll_, result.points, p, step_.refinementRuns);
    step_.landmarkRuns += step_.refinementRuns;
  }
  result.hasFace = present;
  if (!present) {
    roll_ = 0.0f;
    return -2;
  }
  following_ = true;
  step_.cropRoll = roll_;
  step_.measuredRoll = uprightRoll(p);
  look_.placeMesh(chosen, roll_, mesh_);
  hasMesh_ = true;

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

// Follows `box` from now on, lets the filter hold it, and runs the landmark stage on its crop
// turned by the current roll; box becomes the box the crop was cut from.
bool FaceTracker::tryBox(const cv::Mat& image, cv::Rect& box, FaceResult& result,
                         cv::Point2f* upright) {
  lastDetection_ = box;
  filter_.smoothBox(box, kBoxHoldOverlap);
  ++step_.landmarkRuns;
  return look_.look(*landmarker_, image, box, roll_, result.points, upright);
}

void FaceTracker::surveyFaces(const cv::Mat& image, std::vector<SurveyedFace>& faces) {
  faces.clear();
  if (ready()) survey_.measure(*landmarker_, image, boxes_, faces);
}
