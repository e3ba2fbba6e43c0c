#include "track/contact_sheet.h"

#include <algorithm>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vistrel {

ContactSheet::ContactSheet(int expectedFrames, int columns, int rows)
    : expected_(expectedFrames), columns_(columns), rows_(rows) {
  if (expected_ <= 0) return;
  const int tiles = std::min(columns * rows, expected_);
  for (int t = 0; t < tiles; ++t) {
    planned_.push_back(
        tiles > 1 ? static_cast<int>(static_cast<long long>(t) * (expected_ - 1) / (tiles - 1))
                  : 0);
  }
}

bool ContactSheet::wants(int index) const {
  if (expected_ > 0) return std::binary_search(planned_.begin(), planned_.end(), index);
  return index % stride_ == 0;
}

void ContactSheet::add(int index, const cv::Mat& annotated) {
  if (!wants(index) || annotated.empty()) return;
  if (tiles_.empty())
    tile_ = cv::Size(std::max(annotated.cols / 2, 1), std::max(annotated.rows / 2, 1));
  cv::Mat small;
  cv::resize(annotated, small, tile_, 0, 0, cv::INTER_AREA);
  cv::putText(small, "frame " + std::to_string(index), cv::Point(8, 20), cv::FONT_HERSHEY_SIMPLEX,
              0.5, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
  tiles_.emplace_back(index, std::move(small));
  if (expected_ > 0 || static_cast<int>(tiles_.size()) <= columns_ * rows_) return;
  // Full: every other tile goes, and from now on only every 2k-th frame is taken.
  stride_ *= 2;
  tiles_.erase(std::remove_if(tiles_.begin(), tiles_.end(),
                              [&](const std::pair<int, cv::Mat>& t) { return t.first % stride_; }),
               tiles_.end());
}

bool ContactSheet::write(const std::string& path) const {
  if (tiles_.empty()) return false;
  cv::Mat sheet(tile_.height * rows_, tile_.width * columns_, CV_8UC3, cv::Scalar(30, 30, 30));
  for (size_t t = 0; t < tiles_.size(); ++t) {
    const int column = static_cast<int>(t) % columns_, row = static_cast<int>(t) / columns_;
    tiles_[t].second.copyTo(
        sheet(cv::Rect(column * tile_.width, row * tile_.height, tile_.width, tile_.height)));
  }
  try {
    return cv::imwrite(path, sheet);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vistrel
