// vistrel-rig: the expression rig's frames of the sample portrait as a contact sheet.
//   vistrel-rig OUT.png [--frames DIR]
// One row per movement, its five magnitudes (0.2 to 1) left to right, the portrait itself first.
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "rig/expression_rig.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--frames")) {
    std::fprintf(stderr, "usage: vistrel-rig OUT.png [--frames DIR]\n");
    return 2;
  }
  std::string error;
  const std::optional<vistrel::rig::ExpressionRig> rig =
      vistrel::rig::ExpressionRig::ofSamplePortrait(&error);
  if (!rig) {
    std::fprintf(stderr, "vistrel-rig: %s\n", error.c_str());
    return 1;
  }
  std::vector<cv::Mat> frames;
  std::vector<std::string> labels;
  for (int m = 0; m < vistrel::rig::kMovementCount; ++m) {
    const auto movement = static_cast<vistrel::rig::Movement>(m);
    frames.push_back(rig->portrait());
    labels.push_back(vistrel::rig::movementName(movement));
    for (int step = 1; step <= 5; ++step) {
      frames.push_back(rig->render(movement, 0.2 * step));
      labels.push_back(std::to_string(step * 20) + "%");
      if (argc == 4) {
        const std::string name = std::string(argv[3]) + "/" + vistrel::rig::movementName(movement) +
                                 "_" + std::to_string(step * 20) + ".png";
        if (!cv::imwrite(name, frames.back())) {
          std::fprintf(stderr, "vistrel-rig: cannot write %s\n", name.c_str());
          return 1;
        }
      }
    }
  }
  // The face only: the portrait's middle, where the mesh is.
  const cv::Rect face =
      cv::boundingRect(rig->mesh()) & cv::Rect(0, 0, rig->portrait().cols, rig->portrait().rows);
  for (cv::Mat& f : frames) f = f(face).clone();
  const cv::Mat sheet = vistrel::rig::contactSheet(frames, labels, 6, 200);
  if (!cv::imwrite(argv[1], sheet)) {
    std::fprintf(stderr, "vistrel-rig: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("rig: %d movements x 5 magnitudes in %s\n", vistrel::rig::kMovementCount, argv[1]);
  return 0;
}
