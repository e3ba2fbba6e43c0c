#include "track/track_output.h"

#include "track/face_state_output.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace {

// JSON has no NaN or infinity; a broken value must not break the line.
double finite(double v) {
  return std::isfinite(v) ? v : 0.0;
}

void append(std::string& out, const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, finite(a));
  out += text;
}

}  // namespace

std::string frameJson(int index, const TrackedFrame& frame) {
  const FaceResult& r = frame.result;
  std::string out;
  out.reserve(4096);
  out += "{\"frame\":" + std::to_string(index);
  out += ",\"width\":" + std::to_string(r.imageWidth);
  out += ",\"height\":" + std::to_string(r.imageHeight);
  out += r.hasFace ? ",\"hasFace\":true" : ",\"hasFace\":false";
  out += ",\"box\":[" + std::to_string(r.faceLeft) + "," + std::to_string(r.faceTop) + "," +
         std::to_string(r.faceRight) + "," + std::to_string(r.faceBottom) + "]";
  append(out, ",\"roll\":%.3f", frame.roll);
  out += ",\"points\":[";
  for (int k = 0; k < kFacePointCount; ++k) {
    if (k > 0) out += ",";
    append(out, "[%.3f", r.points[k].x);
    append(out, ",%.3f", r.points[k].y);
    append(out, ",%.3f]", r.points[k].z);
  }
  append(out, "],\"ms\":%.3f", frame.ms);
  out += faceStateJson(frame.faceState) + "}";
  return out;
}

cv::Mat annotate(const cv::Mat& bgr, const TrackedFrame& frame) {
  cv::Mat out = bgr.clone();
  const FaceResult& r = frame.result;
  if (!r.hasFace) return out;
  cv::rectangle(out, cv::Point(r.faceLeft, r.faceTop), cv::Point(r.faceRight, r.faceBottom),
                cv::Scalar(0, 0, 255), 2);
  for (int k = 0; k < kFacePointCount; ++k) {
    const bool iris = k >= 68;
    cv::circle(out, cv::Point2f(r.points[k].x, r.points[k].y), iris ? 3 : 2,
               iris ? cv::Scalar(255, 255, 0) : cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_AA);
  }
  return out;
}
