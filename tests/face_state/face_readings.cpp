#include "face_readings.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "face_state/head_pose_solver.h"

namespace vistrel::readings {

Reading readMesh(const std::vector<cv::Point3f>& mesh, int width, int height, bool mirrored) {
  Reading r;
  if (mesh.size() != static_cast<size_t>(kMeshWithIrisCount)) return r;
  FaceStateOptions options;
  options.smoothing = false;
  options.mirroredImage = mirrored;
  std::optional<FaceStateEstimator> estimator = FaceStateEstimator::create(options);
  r.state = estimator->estimate(mesh.data(), width, height, 1, 0.0);
  const HeadPose pose = HeadPoseSolver().solve(mesh.data(), width, height);
  if (!pose.valid) return r;
  cv::Vec3d face[kMeshWithIrisCount];
  for (int i = 0; i < kMeshWithIrisCount; ++i)
    face[i] = HeadPoseSolver::toFaceFrame(pose, mesh[i], width, height);
  r.measures = measureExpression(face);
  return r;
}

std::vector<cv::Point3f> meshOf(FaceTracker& tracker, const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  tracker.reset();
  FaceResult result;
  for (int i = 0; i < 4; ++i) tracker.track(rgb, result);
  if (!tracker.hasMesh()) return {};
  return std::vector<cv::Point3f>(tracker.mesh(), tracker.mesh() + kMeshWithIrisCount);
}

namespace {

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::vector<cv::Point3f> readPeerLandmarks(const std::string& path, int width, int height) {
  const std::string text = readText(path);
  static const std::regex point(
      R"(landmark\s*\{\s*x:\s*([-0-9.eE+]+)\s*y:\s*([-0-9.eE+]+)\s*z:\s*([-0-9.eE+]+))");
  std::vector<cv::Point3f> mesh;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), point);
       it != std::sregex_iterator(); ++it) {
    // z is in the scale of x, as the library's own mesh has it in pixels.
    mesh.emplace_back(std::stof((*it)[1]) * width, std::stof((*it)[2]) * height,
                      std::stof((*it)[3]) * width);
  }
  if (mesh.size() != static_cast<size_t>(kMeshWithIrisCount)) mesh.clear();
  return mesh;
}

std::vector<std::pair<std::string, float>> readPeerScores(const std::string& path) {
  const std::string text = readText(path);
  static const std::regex entry(R"(score:\s*([-0-9.eE+]+)\s*label:\s*"(\w+)\")");
  std::vector<std::pair<std::string, float>> scores;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it)
    scores.emplace_back((*it)[2], std::stof((*it)[1]));
  return scores;
}

}  // namespace vistrel::readings
