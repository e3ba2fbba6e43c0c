// The detector's look at a frame turned in its plane: it finds faces that lean by up to about
// 40 degrees, so a face leaning further is looked for on the frame turned against its lean.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "geometry/face_box.h"
#include "tracking/tracking_stages.h"

namespace vistrel {

class TurnedDetection {
 public:
  // The leans looked for, in order, degrees counter-clockwise on screen: 30 either way first,
  // then 60 if still nothing.
  static constexpr float kLeans[] = {30.0f, -30.0f, 60.0f, -60.0f};

  // Runs the detector on `image` turned by -lean about its centre (so that a face leaning by
  // `lean` stands upright) and maps the boxes it finds back into `image`: the same squares,
  // centred where the upright ones' centres lie in the untouched frame, best first. The
  // turned frame keeps the image's size; its corners are black.
  void detect(DetectorStage& detector, const cv::Mat& image, float lean, float scale,
              std::vector<FaceBox>& boxes);

 private:
  cv::Mat turned_;  // kept, so that repeated looks allocate nothing
};

}  // namespace vistrel
