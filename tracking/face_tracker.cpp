#include "tracking/face_tracker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "diagnostics/diagnostic.h"
#include "geometry/face_geometry.h"
#include "geometry/portable_math.h"
#include "inference/face_detector.h"
#include "tracking/track_frame.h"

namespace vistrel {

namespace {

constexpr float kDetectScale = 1.1f;
constexpr float kBoxHoldOverlap = 0.85f;
constexpr float kDetectorThreshold = 0.7f;  // the detector's own score threshold
constexpr int kMaxFallbackRuns = 2;
// While no face is in view, the looks for a leaning face run on one frame in this many.
constexpr int kTurnedLookEvery = 5;
constexpr float kFaceBoxScale = 1.3f;
// Low-CPU mode. A detector box overlapping the followed crop this much is the same face.
constexpr float kSameFaceOverlap = 0.5f;
// A crop from the points is held while it overlaps the held one by more than this: tighter
// than the detector's hold, as the points move less between frames than detector boxes do.
constexpr float kFollowHoldOverlap = 0.94f;
// How far each look of the detector at a followed face moves the learnt framing towards its
// own: a little, so that the crop does not jump every few frames.
constexpr float kRelearnWeight = 0.2f;
// Between tracked frames a still face's mesh centre shakes by well under a hundredth of its
// extent and its roll by a few tenths of a degree; the sample clip's face moves by up to a
// tenth of its extent and turns by up to 2 degrees at 15 tracked frames a second. Only motion
// beyond the shake leads the next crop.
constexpr float kStillMotion = 0.01f;
constexpr float kStillTurn = 1.0f;  // degrees

// The centre and the larger extent of the mesh's bounding box along axes turned by `roll`
// degrees (the face's own axes), so that a rolling head keeps its extent.
void meshExtent(const cv::Point3f* mesh, int n, float roll, cv::Point2f& centre, float& extent) {
  const double radians = static_cast<double>(roll) * 0.01745329;
  // The platform-independent functions keep the low-CPU mode's crops the same on every build.
  const float c = static_cast<float>(portable::cos(radians));
  const float s = static_cast<float>(portable::sin(radians));
  float minU = 0, maxU = 0, minV = 0, maxV = 0;
  for (int k = 0; k < n; ++k) {
    const float u = mesh[k].x * c - mesh[k].y * s;
    const float v = mesh[k].x * s + mesh[k].y * c;
    if (k == 0 || u < minU) minU = u;
    if (k == 0 || u > maxU) maxU = u;
    if (k == 0 || v < minV) minV = v;
    if (k == 0 || v > maxV) maxV = v;
  }
  const float cu = 0.5f * (minU + maxU), cv = 0.5f * (minV + maxV);
  centre = cv::Point2f(cu * c + cv * s, -cu * s + cv * c);
  extent = std::max(maxU - minU, maxV - minV);
}

// The library's networks behind the interfaces the tracking step uses.
class NetworkDetector final : public DetectorStage {
 public:
  explicit NetworkDetector(int threads) : detector_(threads, kDetectorThreshold, 0.3f) {}
  bool ready() const { return detector_.ready(); }
  void detect(const cv::Mat& frame, std::vector<FaceBox>& boxes, float scale,
              float verticalShift) override {
    detector_.detect(frame, boxes, scale, verticalShift);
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

void FaceTracker::forgetSmoothing() {
  filter_ = LandmarkFilter(filter_.settings());
}

void FaceTracker::reset() {
  roll_ = 0.0f;
  lastDetection_ = cv::Rect();
  following_ = false;
  followByPoints_ = false;
  framesSinceTurnedLook_ = 0;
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
  learnFromDetector_ = false;
  relearn_ = false;
  if (!ready()) {
    result.hasFace = false;
    boxes_.clear();
    return -2;
  }

  cv::Point2f p[kFacePointCount];
  cv::Rect chosen;
  if (canFollow(image)) {
    // Low-CPU mode: the crop from the previous frame's points.
    followPoints(image, chosen);
    ++step_.landmarkRuns;
    if (!look_.look(*landmarker_, image, chosen, roll_, result.points, p)) {
      // The followed face was lost: looked for at once, as every-frame detection would have.
      followByPoints_ = false;
      roll_ = 0.0f;
      return track(image, result);
    }
    return finishFace(image, chosen, p, result);
  }

  detections_.fetch_add(1, std::memory_order_relaxed);
  framesSinceDetection_ = 0;
  learnFromDetector_ = true;
  detector_->detect(image, boxes_, kDetectScale, 0.0f);
  if (boxes_.empty() && !step_.acquisition) {
    result.hasFace = false;
    roll_ = 0.0f;
    return -2;
  }

  bool present = false;
  if (!boxes_.empty()) {
    chosen = chooseFace(boxes_, lastDetection_, image.cols, image.rows);
    present = tryBox(image, chosen, result, p);
  }
  if (!present && step_.acquisition) {
    const std::vector<cv::Rect> others =
        fallbackCandidates(boxes_, lastDetection_, kDetectorThreshold, kMaxFallbackRuns);
    for (size_t i = 0; i < others.size() && !present; ++i) {
      chosen = others[i];
      ++step_.fallbackRuns;
      present = tryBox(image, chosen, result, p);
    }
  }
  if (!present && step_.acquisition && options_.lookForLeaningFaces)
    present = lookForLeaningFace(image, chosen, result, p);
  // A reacquisition's crop is already turned by the fitted head's roll: no refinement by the
  // eye corners' roll, which is what slipped.
  if (present && step_.acquisition && !reacquiring_) {
    present =
        look_.refine(*landmarker_, image, chosen, roll_, result.points, p, step_.refinementRuns);
    step_.landmarkRuns += step_.refinementRuns;
  }
  result.hasFace = present;
  if (!present) {
    roll_ = 0.0f;
    return -2;
  }
  return finishFace(image, chosen, p, result);
}

// The accepted face's steps after the landmark stage: mesh, smoothing, reported box, new roll.
int FaceTracker::finishFace(const cv::Mat& image, const cv::Rect& chosen, cv::Point2f* p,
                            FaceResult& result) {
  result.hasFace = true;
  following_ = true;
  step_.cropRoll = roll_;
  step_.measuredRoll = uprightRoll(p);
  look_.placeMesh(chosen, roll_, mesh_);
  hasMesh_ = true;
  if (!judgeFit(image, chosen, p)) {
    // The reading has slipped: the face is looked for afresh on this same frame, from the
    // detector, on a crop turned by the fitted head's roll (which a turned head's foreshortened
    // eye corners do not lead astray), instead of turning the next crop by a wrong roll.
    const StepTrace slipped = step_;
    following_ = false;
    followByPoints_ = false;
    roll_ = slipped.fit.headRoll;
    reacquiring_ = true;
    reacquisitions_.fetch_add(1, std::memory_order_relaxed);
    const int status = track(image, result);
    reacquiring_ = false;
    step_.reacquired = true;
    step_.slippedFit = slipped.fit;
    step_.landmarkRuns += slipped.landmarkRuns;
    return status;
  }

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
  measureMotion();
  followByPoints_ = options_.detection == DetectionPolicy::whenLost &&
                    look_.lastScore() >= options_.followPresence;
  followedImage_ = image.size();
  if (learnFromDetector_) {
    learnBoxFromMesh(chosen, 1.0f);
  } else if (relearn_) {
    learnBoxFromMesh(relearnBox_, kRelearnWeight);
  }
  result.updated = true;
  return 0;
}

// Acquiring, with no face found upright: the detector looks again on the frame turned by each
// of TurnedDetection::kLeans, and the landmark stage on the best-scoring box of all those
// looks, its crop turned by that look's lean (the look that stands the face most nearly
// upright scores best); the refinement then measures the lean itself. On a hit `chosen` is the
// box in the frame's own pixels and the roll is the lean. While no face is in view the looks
// run on one frame in kTurnedLookEvery only: they cost four detector runs.
bool FaceTracker::lookForLeaningFace(const cv::Mat& image, cv::Rect& chosen, FaceResult& result,
                                     cv::Point2f* p) {
  if (framesSinceTurnedLook_ > 0 && framesSinceTurnedLook_ < kTurnedLookEvery) {
    ++framesSinceTurnedLook_;
    return false;
  }
  framesSinceTurnedLook_ = 1;
  FaceBox best;
  float bestLean = 0.0f;
  for (float lean : TurnedDetection::kLeans) {
    ++step_.turnedLooks;
    turnedLooks_.fetch_add(1, std::memory_order_relaxed);
    detections_.fetch_add(1, std::memory_order_relaxed);
    turned_.detect(*detector_, image, lean, kDetectScale, turnedBoxes_);
    if (!turnedBoxes_.empty() && turnedBoxes_[0].score > best.score) {
      best = turnedBoxes_[0];
      bestLean = lean;
    }
  }
  roll_ = 0.0f;
  if (best.width <= 0) return false;
  chosen = cv::Rect(best.x, best.y, best.width, best.height);
  roll_ = bestLean;
  if (tryBox(image, chosen, result, p)) {
    framesSinceTurnedLook_ = 0;
    return true;
  }
  roll_ = 0.0f;
  return false;
}

// Judges the reading of this frame (FitCheck); false when it has slipped on a followed face.
// An acquisition's reading is kept whatever the verdict: there is nothing better to go back to.
bool FaceTracker::judgeFit(const cv::Mat& image, const cv::Rect& chosen, const cv::Point2f* p) {
  if (!options_.checkFit) return true;
  cv::Point2f points[kFacePointCount];
  for (int k = 0; k < kFacePointCount; ++k)
    points[k] =
        cv::Point2f(static_cast<float>(chosen.x) + p[k].x, static_cast<float>(chosen.y) + p[k].y);
  step_.fit = fitCheck_.judge(mesh_, image.cols, image.rows, points, chosen, step_.measuredRoll);
  return step_.fit.holds || step_.acquisition;
}

bool FaceTracker::canFollow(const cv::Mat& image) const {
  return options_.detection == DetectionPolicy::whenLost && followByPoints_ && boxScale_ > 0.0f &&
         image.size() == followedImage_;
}

// The crop from the previous frame's mesh. On every redetectEvery-th frame the detector looks
// too: when it chooses another face (or frames this one quite differently) its box is taken.
void FaceTracker::followPoints(const cv::Mat& image, cv::Rect& chosen) {
  const cv::Rect framed = boxFromMesh();
  chosen = ledByMotion(framed);
  if (++framesSinceDetection_ >= options_.redetectEvery) {
    framesSinceDetection_ = 0;
    detections_.fetch_add(1, std::memory_order_relaxed);
    detector_->detect(image, boxes_, kDetectScale, 0.0f);
    if (!boxes_.empty()) {
      const cv::Rect found = chooseFace(boxes_, chosen, image.cols, image.rows);
      const float overlap = boxIoU(found, chosen);
      // A look that frames the face as the crop already does (within the detector's own hold)
      // teaches nothing: only a real change moves the framing, so that a still face's crop does
      // not creep towards the detector's and jump when it leaves the hold.
      relearn_ = overlap <= kBoxHoldOverlap;
      relearnBox_ = found;
      if (overlap < kSameFaceOverlap) {
        chosen = found;
        lastDetection_ = chosen;
        filter_.smoothBox(chosen, kBoxHoldOverlap);
        learnFromDetector_ = true;
        return;
      }
    }
  }
  // The hold judges the mesh's own framing, so that a still face keeps its crop whatever the
  // last frames' motion was; a moving face's crop is then led by that motion.
  chosen = framed;
  lastDetection_ = chosen;
  filter_.smoothBox(chosen, kFollowHoldOverlap);
  chosen = ledByMotion(chosen);
  roll_ = limitRoll(roll_ + rollStep_);
}

cv::Rect FaceTracker::ledByMotion(const cv::Rect& box) const {
  return box + cv::Point(static_cast<int>(std::lround(centreStep_.x)),
                         static_cast<int>(std::lround(centreStep_.y)));
}

// How the detector framed this face, relative to the mesh it gave: kept so that the frames
// without the detector frame it the same way, and the landmark network sees alike crops.
void FaceTracker::learnBoxFromMesh(const cv::Rect& chosen, float weight) {
  cv::Point2f centre;
  float extent = 0.0f;
  meshExtent(mesh_, kMeshWithIrisCount, roll_, centre, extent);
  if (!(extent > 1.0f)) {
    boxScale_ = 0.0f;
    return;
  }
  const float scale = static_cast<float>(chosen.width) / extent;
  const cv::Point2f offset((chosen.x + 0.5f * chosen.width - centre.x) / extent,
                           (chosen.y + 0.5f * chosen.height - centre.y) / extent);
  if (weight >= 1.0f || boxScale_ <= 0.0f) {
    boxScale_ = scale;
    boxOffset_ = offset;
    return;
  }
  boxScale_ += weight * (scale - boxScale_);
  boxOffset_ += weight * (offset - boxOffset_);
}

void FaceTracker::measureMotion() {
  cv::Point2f centre;
  float extent = 0.0f;
  meshExtent(mesh_, kMeshWithIrisCount, roll_, centre, extent);
  // After a frame without the face (or a reacquisition) there is no motion to go by.
  cv::Point2f step = !step_.acquisition ? centre - meshCentre_ : cv::Point2f();
  meshCentre_ = centre;
  // Leading a still face's crop by its shake would only shake its points more.
  const float length = std::hypot(step.x, step.y);
  const float still = kStillMotion * extent;
  centreStep_ = length > still ? step * ((length - still) / length) : cv::Point2f();
  const float turn = !step_.acquisition ? roll_ - meshRoll_ : 0.0f;
  meshRoll_ = roll_;
  rollStep_ = std::abs(turn) > kStillTurn ? turn - std::copysign(kStillTurn, turn) : 0.0f;
}

// The previous frame's mesh framed the way the detector framed it.
cv::Rect FaceTracker::boxFromMesh() const {
  cv::Point2f centre;
  float extent = 0.0f;
  meshExtent(mesh_, kMeshWithIrisCount, roll_, centre, extent);
  const int side = std::max(1, static_cast<int>(std::lround(boxScale_ * extent)));
  const float cx = centre.x + boxOffset_.x * extent;
  const float cy = centre.y + boxOffset_.y * extent;
  return cv::Rect(static_cast<int>(std::lround(cx - 0.5f * side)),
                  static_cast<int>(std::lround(cy - 0.5f * side)), side, side);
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

}  // namespace vistrel
