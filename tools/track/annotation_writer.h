// Annotated frames as numbered pictures in a folder.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace vistrel {

// Makes the folder and its parents; true when it exists afterwards.
bool makeDirectory(const std::string& path);

class AnnotationWriter {
 public:
  explicit AnnotationWriter(std::string folder) : folder_(std::move(folder)) {}
  // Writes the picture as folder/frame_NNNNN.png; false with `error` naming the file when it
  // cannot be written.
  bool write(int index, const cv::Mat& picture, std::string& error);

 private:
  std::string folder_;
};

}  // namespace vistrel
