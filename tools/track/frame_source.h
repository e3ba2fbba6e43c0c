// Where vistrel-track takes its frames from: image files, one video file or the sample clip.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include "sample/sample_clip.h"

class FrameSource {
 public:
  // Checks every input before anything is tracked, so that a bad input leaves no partial
  // output. On failure `error` names the file and says what is wrong.
  bool openFiles(const std::vector<std::string>& inputs, std::string& error);
  bool openSample(const std::string& portrait, std::string& error);

  // The next frame (BGR, upright); false at the end.
  bool next(cv::Mat& frame);
  // The number of frames, or -1 when a video does not say.
  int count() const { return count_; }
  // The sample clip's frames with their ground truth; empty for files.
  const std::vector<SampleFrame>& sample() const { return sample_; }

 private:
  std::vector<std::string> images_;
  std::unique_ptr<cv::VideoCapture> video_;
  std::vector<SampleFrame> sample_;
  size_t position_ = 0;
  int count_ = 0;
};
