// Where vistrel-track takes its frames from: image files, one video file or the sample clip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include "sample/head_clip.h"
#include "sample/sample_clip.h"

namespace vistrel {

class FrameSource {
 public:
  // Checks every input before anything is tracked, so that a bad input leaves no partial
  // output: a missing file, one that cannot be decoded, or an image or video larger than
  // kMaxImagePixels. On failure `error` names the file and says what is wrong. An input that
  // is only damaged (cut short) is warned about on standard error and marks the run partial.
  bool openFiles(const std::vector<std::string>& inputs, std::string& error);
  // The sample clip, then its part that turns in 3-D (sample/head_clip.h; left out with a
  // warning when the networks cannot find the portrait's face).
  bool openSample(const std::string& portrait, std::string& error);

  // The next frame (BGR, upright); false at the end. A video that ends before the frames its
  // header declares, or an image that can no longer be read, is warned about and marks the run
  // partial.
  bool next(cv::Mat& frame);
  // The number of frames, or -1 when a video does not say.
  int count() const { return count_; }
  // Seconds from the first frame to frame `index`: a video's frames at its own rate, image
  // files and the sample clip at 30 frames a second.
  double frameTime(int index) const { return index / fps_; }
  // True when some input was damaged or ended early: the output covers only what was read.
  bool partial() const { return partial_; }
  // The sample clip's frames with their ground truth; empty for files.
  const std::vector<SampleFrame>& sample() const { return sample_; }
  // The turns of the clip's 3-D part, which follows sample(); empty for files.
  const std::vector<vistrel::HeadTurn>& headTurns() const { return headTurns_; }

 private:
  bool openVideo(const std::string& path, std::string& error);
  bool nextVideoFrame(cv::Mat& frame);
  void warn(const std::string& path, const std::string& what);

  std::vector<std::string> images_;
  std::unique_ptr<cv::VideoCapture> video_;
  std::string videoPath_;
  std::vector<SampleFrame> sample_;
  std::optional<vistrel::HeadRenderer> head_;  // drawn one frame at a time
  std::vector<vistrel::HeadTurn> headTurns_;
  size_t position_ = 0;
  int count_ = 0;
  double fps_ = 30.0;
  bool partial_ = false;
};

}  // namespace vistrel
