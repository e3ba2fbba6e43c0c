// The report's contact sheet: up to columns x rows annotated frames, evenly spread over the run,
// at half their width and height. Only the frames the sheet will show are kept, already shrunk,
// so a long run costs no more memory than a short one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vistrel {

class ContactSheet {
 public:
  // `expectedFrames` is the run's length, or -1 when it is not known: the sheet then keeps every
  // k-th frame, k doubling whenever it fills up.
  ContactSheet(int expectedFrames, int columns, int rows);

  // True when frame `index` goes on the sheet, so that only those need annotating.
  bool wants(int index) const;
  // Takes the annotated frame if it goes on the sheet.
  void add(int index, const cv::Mat& annotated);
  // False when there is nothing to show or the picture cannot be written.
  bool write(const std::string& path) const;

 private:
  int expected_;
  int columns_;
  int rows_;
  int stride_ = 1;  // unknown length only
  std::vector<int> planned_;
  cv::Size tile_;
  std::vector<std::pair<int, cv::Mat>> tiles_;  // frame index, shrunk picture
};

}  // namespace vistrel
