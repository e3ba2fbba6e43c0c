// The landmark stage's look at one face box, with no state between faces or frames.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "geometry/face_geometry.h"
#include "landmarks/landmark_model.h"
#include "tracking/face_result.h"
#include "tracking/tracking_stages.h"

namespace vistrel {

// Cuts the crop of a box turned by a roll, runs the landmark stage on it and turns the points
// back into the picture's orientation; on request it looks again on crops turned by the roll
// those points show. Keeps only the working buffers of the latest run (crop, dense set).
class FaceLook {
 public:
  // A crop is turned only for a roll beyond this many degrees.
  static constexpr float kRollThreshold = 1.0f;
  // Looks again after the first, at most: one turns a face leaning by up to about 40 degrees
  // upright to within a few degrees, a second mends a first reading that was far off, a third
  // runs only while the face still leans by more than kFarLean in its crop, as one leaning by
  // 60 to 70 degrees does on an upright crop (read as 30, then 47 on a 70-degree lean).
  static constexpr int kMaxRefinementRuns = 3;
  static constexpr float kFarLean = 10.0f;

  explicit FaceLook(float presenceThreshold) : presenceThreshold_(presenceThreshold) {}

  // One run on the crop of box turned by -roll; a roll within the threshold turns nothing and
  // becomes 0. points: the network's 70 in crop pixels; upright: their x and y turned back by
  // roll. True when the landmark stage accepts the face.
  bool look(LandmarkerStage& stage, const cv::Mat& image, const cv::Rect& box, float& roll,
            cv::Point3f* points, cv::Point2f* upright);
  // The presence score of the latest look.
  float lastScore() const { return lastScore_; }

  // While the face leans in its crop by more than the threshold, looks again on the crop turned
  // by the roll of `upright`, at most kMaxRefinementRuns times, counting them in `runs`; roll,
  // points and upright are those of the last look. False when a look rejects the face.
  bool refine(LandmarkerStage& stage, const cv::Mat& image, const cv::Rect& box, float& roll,
              cv::Point3f* points, cv::Point2f* upright, int& runs);

  // The latest run's dense set turned back by roll and offset by box, in image pixels; z in
  // crop pixels.
  void placeMesh(const cv::Rect& box, float roll, cv::Point3f* mesh);

 private:
  float presenceThreshold_;
  float lastScore_ = 0.0f;
  cv::Mat crop_;
  CropBuffers cropBuffers_;  // kept, so that alike crops frame after frame allocate nothing
  DenseLandmarks dense_{};
  cv::Point2f turned_[kMeshWithIrisCount] = {};
};

// Roll in degrees of upright points (inner eye corner 39 to 42), 0 beyond +-90.
float uprightRoll(const cv::Point2f* upright);

}  // namespace vistrel
