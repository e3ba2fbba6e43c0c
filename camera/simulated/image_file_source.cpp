#include <opencv2/imgcodecs.hpp>

#include "camera/simulated/simulated_camera.h"

namespace vistrel::camera::simulated {

FrameSource imageFile(const std::string& path) {
  cv::Mat picture;
  try {
    picture = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    picture.release();  // an unreadable file streams nothing
  }
  return [picture](long) { return picture; };
}

}  // namespace vistrel::camera::simulated
