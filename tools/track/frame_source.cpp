#include "track/frame_source.h"

#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

namespace {

bool isReadableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool FrameSource::openFiles(const std::vector<std::string>& inputs, std::string& error) {
  for (const std::string& path : inputs) {
    if (!isReadableFile(path)) {
      error = path + ": no such file";
      return false;
    }
  }
  const bool singleVideo = inputs.size() == 1 && !cv::haveImageReader(inputs[0]);
  if (singleVideo) {
    video_ = std::make_unique<cv::VideoCapture>(inputs[0]);
    cv::Mat first;
    if (!video_->isOpened() || !video_->read(first) || first.empty()) {
      error = inputs[0] + ": not an image or video that can be read, or it has no frames";
      return false;
    }
    video_->set(cv::CAP_PROP_POS_FRAMES, 0);
    const double frames = video_->get(cv::CAP_PROP_FRAME_COUNT);
    count_ = frames > 0 ? static_cast<int>(frames) : -1;
    return true;
  }
  for (const std::string& path : inputs) {
    if (cv::imread(path, cv::IMREAD_COLOR).empty()) {
      error = path + ": not an image that can be read, or it is empty";
      return false;
    }
  }
  images_ = inputs;
  count_ = static_cast<int>(images_.size());
  return true;
}

bool FrameSource::openSample(const std::string& portrait, std::string& error) {
  sample_ = makeSampleClip(portrait);
  if (sample_.empty()) {
    error = portrait + ": the sample clip's portrait cannot be read";
    return false;
  }
  count_ = static_cast<int>(sample_.size());
  return true;
}

bool FrameSource::next(cv::Mat& frame) {
  if (video_) return video_->read(frame) && !frame.empty();
  if (!sample_.empty()) {
    if (position_ >= sample_.size()) return false;
    frame = sample_[position_++].image;
    return true;
  }
  if (position_ >= images_.size()) return false;
  frame = cv::imread(images_[position_++], cv::IMREAD_COLOR);
  return !frame.empty();
}
