#include "sample/portrait.h"

#include <fstream>

#if defined(VISTREL_HAVE_IMGCODECS)
#include <opencv2/imgcodecs.hpp>
#endif
#include <opencv2/imgproc.hpp>

namespace vistrel {

namespace {

constexpr int kMaxSide = 16384;

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

cv::Mat readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255 ||
      width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    return cv::Mat();
  }
  in.get();  // the one white-space byte before the pixels
  cv::Mat rgb(height, width, CV_8UC3);
  if (!in.read(reinterpret_cast<char*>(rgb.data), static_cast<std::streamsize>(rgb.total() * 3))) {
    return cv::Mat();
  }
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

}  // namespace

cv::Mat readPortrait(const std::string& path) {
  if (endsWith(path, ".ppm")) return readPpm(path);
#if defined(VISTREL_HAVE_IMGCODECS)
  return cv::imread(path, cv::IMREAD_COLOR);
#else
  return cv::Mat();
#endif
}

}  // namespace vistrel
