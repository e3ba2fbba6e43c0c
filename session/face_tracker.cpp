#include "session/face_tracker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "diagnostics/diagnostic.h"
#include "geometry/face_geometry.h"
#include "geometry/portable_math.h"
#include "inference/face_detector.h"
#include "session/track_frame.h"

namespace {

constexpr float kDetectScale = 1.1f;
constexpr float kBoxHoldOverlap = 0.85f;
constexpr float kRollThreshold = 1.0f;
constexpr float kFaceBoxScale = 1.3f;
constexpr int kLeftInnerEyeCorner = 39;
constexpr int kRightInnerEyeCorner = 42;
// Low-CPU mode. A detector box overlapping the followed crop this much is the same face.
constexpr float kSameFaceOverlap = 0.5f;
// A crop from the points is held while it overlaps the held one by more than this: tighter
// than the detector's hold, as the points move less between frames than detector boxes do.
constexpr float kFollowHoldOverlap = 0.94f;
// How far each look of the detector at a followed face moves the learnt framing towards its
// own: a little, so that the crop does not jump every few frames.
constexpr float kRelearnWeight = 0.2f;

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

// The centre and the larger extent of the mesh's bounding box along axes turned by `roll`
// degrees (the face's own axes), so that a rolling head keeps its extent.
void meshExtent(const cv::Point3f* mesh, int n, float roll, cv::Point2f& centre, float& extent) {
  const float radians = roll * 0.01745329f;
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

int FaceTracker::track(const cv::Mat& image, FaceResult& result) {
  result.imageWidth = image.cols;
  result.imageHeight = image.rows;
  hasMesh_ = false;
  learnFromDetector_ = false;
  relearn_ = false;
  if (!ready()) {
    result.hasFace = false;
    return -2;
  }

  // The crop: from the previous frame's points while a face is followed (low-CPU mode),
  // otherwise from the detector.
  const bool followed = canFollow(image);
  cv::Rect chosen;
  if (followed) {
    followPoints(image, chosen);
  } else if (!detectFace(image, chosen)) {
    result.hasFace = false;
    roll_ = 0.0f;
    return -2;
  }
  result.hasFace = true;

  bool rotated = false;
  alignedCrop(image, crop_, chosen, -roll_, kRollThreshold, rotated);
  if (!rotated) roll_ = 0.0f;

  const LandmarkPresence presence =
      landmarker_->run(crop_, result.points, landmarkThreshold_, dense_);
  result.hasFace = presence.present;
  following_ = options_.detection == DetectionPolicy::whenLost && presence.present &&
               presence.score >= options_.followPresence;
  if (!result.hasFace) {
    roll_ = 0.0f;
    // A followed face that was lost is looked for again at once, as every-frame detection
    // would have done on this frame.
    if (followed) return track(image, result);
    return -2;
  }
  placeMesh(chosen, crop_.size());
  followedImage_ = image.size();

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
  if (learnFromDetector_) {
    learnBoxFromMesh(chosen, 1.0f);
  } else if (relearn_) {
    learnBoxFromMesh(relearnBox_, kRelearnWeight);
  }
  learnFromDetector_ = false;
  relearn_ = false;
  result.updated = true;
  return 0;
}

// The crop from the previous frame's mesh. On every redetectEvery-th frame the detector looks
// too: when it chooses another face (or frames this one quite differently) its box is taken.
void FaceTracker::followPoints(const cv::Mat& image, cv::Rect& chosen) {
  chosen = boxFromMesh();
  if (++framesSinceDetection_ >= options_.redetectEvery) {
    framesSinceDetection_ = 0;
    detections_.fetch_add(1, std::memory_order_relaxed);
    detector_->detect(image, boxes_, kDetectScale, 0.0f);
    if (!boxes_.empty()) {
      const cv::Rect found = chooseFace(boxes_, chosen, image.cols, image.rows);
      relearn_ = true;
      relearnBox_ = found;
      if (boxIoU(found, chosen) < kSameFaceOverlap) {
        chosen = found;
        lastDetection_ = chosen;
        filter_.smoothBox(chosen, kBoxHoldOverlap);
        learnFromDetector_ = true;
        return;
      }
    }
  }
  lastDetection_ = chosen;
  filter_.smoothBox(chosen, kFollowHoldOverlap);
}

// The detector's step: its boxes, the face choice and the box hold. False without a face.
bool FaceTracker::detectFace(const cv::Mat& image, cv::Rect& chosen) {
  detections_.fetch_add(1, std::memory_order_relaxed);
  framesSinceDetection_ = 0;
  following_ = false;
  learnFromDetector_ = true;
  detector_->detect(image, boxes_, kDetectScale, 0.0f);
  if (boxes_.empty()) return false;
  chosen = chooseFace(boxes_, lastDetection_, image.cols, image.rows);
  lastDetection_ = chosen;
  filter_.smoothBox(chosen, kBoxHoldOverlap);
  return true;
}

bool FaceTracker::canFollow(const cv::Mat& image) const {
  return options_.detection == DetectionPolicy::whenLost && following_ && boxScale_ > 0.0f &&
         image.size() == followedImage_;
}

// How the detector framed this face, relative to the mesh it gave: kept so that the frames
// without the detector frame it the same way, and the landmark network sees alike crops.
void FaceTracker::learnBoxFromMesh(const cv::Rect& chosen, float weight) {
  cv::Point2f centre;
  float extent = 0.0f;
  meshExtent(mesh_, kMeshPoints, roll_, centre, extent);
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

// The previous frame's mesh framed the way the detector framed it.
cv::Rect FaceTracker::boxFromMesh() const {
  cv::Point2f centre;
  float extent = 0.0f;
  meshExtent(mesh_, kMeshPoints, roll_, centre, extent);
  const int side = std::max(1, static_cast<int>(std::lround(boxScale_ * extent)));
  const float cx = centre.x + boxOffset_.x * extent;
  const float cy = centre.y + boxOffset_.y * extent;
  return cv::Rect(static_cast<int>(std::lround(cx - 0.5f * side)),
                  static_cast<int>(std::lround(cy - 0.5f * side)), side, side);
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
