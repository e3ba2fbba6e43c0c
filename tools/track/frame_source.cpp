#include "track/frame_source.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "track/image_file_check.h"
#include "tracking/face_tracker.h"

namespace vistrel {

namespace {

bool isReadableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The decoders throw on sizes and data they cannot handle (cv::Exception, or bad_alloc for a
// picture too large for memory); to the tool that is an image it cannot read.
cv::Mat decodeImage(const std::string& path) {
  try {
    return cv::imread(path, cv::IMREAD_COLOR);
  } catch (const std::exception&) {
    return cv::Mat();
  }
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
  if (singleVideo) return openVideo(inputs[0], error);

  std::vector<std::pair<std::string, std::string>> damaged;  // path, what is wrong
  for (const std::string& path : inputs) {
    const ImageFileFacts facts = inspectImageFile(path);
    const std::string refusal = checkImageSize(facts);
    if (!refusal.empty()) {
      error = path + ": " + refusal;
      return false;
    }
    if (decodeImage(path).empty()) {
      error = path + ": not an image that can be read, or it is empty";
      if (!facts.damage.empty()) error = path + ": not an image that can be read, " + facts.damage;
      return false;
    }
    if (!facts.damage.empty()) damaged.emplace_back(path, facts.damage);
  }
  // Only once every input is accepted, so that a refusal stays the one message.
  for (const auto& [path, what] : damaged) warn(path, what + "; tracked as far as it decodes");
  images_ = inputs;
  count_ = static_cast<int>(images_.size());
  return true;
}

bool FrameSource::openVideo(const std::string& path, std::string& error) {
  error = path + ": not an image or video that can be read, or it has no frames";
  try {
    video_ = std::make_unique<cv::VideoCapture>(path);
    if (!video_->isOpened()) return false;
    const double pixels =
        video_->get(cv::CAP_PROP_FRAME_WIDTH) * video_->get(cv::CAP_PROP_FRAME_HEIGHT);
    if (pixels > static_cast<double>(kMaxImagePixels)) {
      error = path + ": its frames are larger than the limit of " +
              std::to_string(kMaxImagePixels / 1'000'000) + " megapixels";
      return false;
    }
    cv::Mat first;
    if (!video_->read(first) || first.empty()) return false;
    video_->set(cv::CAP_PROP_POS_FRAMES, 0);
    const double frames = video_->get(cv::CAP_PROP_FRAME_COUNT);
    count_ = frames > 0 ? static_cast<int>(frames) : -1;
    const double fps = video_->get(cv::CAP_PROP_FPS);
    if (fps > 0 && fps <= 1000) fps_ = fps;  // a file's claim; anything else keeps 30
  } catch (const std::exception&) {
    return false;
  }
  videoPath_ = path;
  error.clear();
  return true;
}

bool FrameSource::openSample(const std::string& portrait, std::string& error) {
  sample_ = makeSampleClip(portrait);
  if (sample_.empty()) {
    error = portrait + ": the sample clip's portrait cannot be read";
    return false;
  }
  // The 3-D part, textured from the still frame's face mesh.
  FaceTracker tracker;
  if (tracker.createNetworks(1)) {
    const cv::Mat still = sample_.back().image;
    head_ = vistrel::fitHeadRenderer(tracker, still);
    if (head_) headTurns_ = vistrel::headClipTurns();
  }
  if (!head_) std::fprintf(stderr, "vistrel-track: warning: the clip's 3-D part is left out\n");
  count_ = static_cast<int>(sample_.size() + headTurns_.size());
  return true;
}

bool FrameSource::next(cv::Mat& frame) {
  if (video_) return nextVideoFrame(frame);
  if (!sample_.empty()) {
    if (position_ < sample_.size()) {
      frame = sample_[position_++].image;
      return true;
    }
    const size_t turn = position_ - sample_.size();
    if (!head_ || turn >= headTurns_.size()) return false;
    ++position_;
    frame = head_->render(headTurns_[turn]);
    return true;
  }
  while (position_ < images_.size()) {
    const std::string& path = images_[position_++];
    frame = decodeImage(path);
    if (!frame.empty()) return true;
    warn(path, "can no longer be read; left out");
  }
  return false;
}

bool FrameSource::nextVideoFrame(cv::Mat& frame) {
  bool read = false;
  try {
    read = video_->read(frame) && !frame.empty();
  } catch (const std::exception&) {
    read = false;
  }
  if (read) {
    ++position_;
    return true;
  }
  if (count_ > 0 && static_cast<int>(position_) < count_) {
    warn(videoPath_, "cut short: the video ended after " + std::to_string(position_) + " of the " +
                         std::to_string(count_) + " frames its header declares");
  }
  video_.reset();  // the end: later calls return false at once
  return false;
}

void FrameSource::warn(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "vistrel-track: warning: %s: %s\n", path.c_str(), what.c_str());
  partial_ = true;
}

}  // namespace vistrel
