#include "track/track_output.h"

#include "track/face_state_output.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace vistrel {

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

void appendBox(std::string& out, int left, int top, int right, int bottom) {
  out += "\"box\":[" + std::to_string(left) + "," + std::to_string(top) + "," +
         std::to_string(right) + "," + std::to_string(bottom) + "]";
}

void appendPoints(std::string& out, const cv::Point3f* points) {
  out += ",\"points\":[";
  for (int k = 0; k < kFacePointCount; ++k) {
    if (k > 0) out += ",";
    append(out, "[%.3f", points[k].x);
    append(out, ",%.3f", points[k].y);
    append(out, ",%.3f]", points[k].z);
  }
  out += "]";
}

// ,"faces":[{"box":[l,t,r,b],"roll":..,"points":[...],"pose":{...},"blendshapes":{...}},...]
void appendFaces(std::string& out, const std::vector<TrackedFace>& faces) {
  out += ",\"faces\":[";
  for (size_t i = 0; i < faces.size(); ++i) {
    const SurveyedFace& f = faces[i].face;
    out += i > 0 ? ",{" : "{";
    appendBox(out, f.box.x, f.box.y, f.box.x + f.box.width, f.box.y + f.box.height);
    append(out, ",\"roll\":%.3f", f.roll);
    appendPoints(out, f.points);
    out += faceStateJson(faces[i].faceState) + "}";
  }
  out += "]";
}

void drawPoints(cv::Mat& out, const cv::Point3f* points, const cv::Scalar& colour) {
  for (int k = 0; k < kFacePointCount; ++k) {
    const bool iris = k >= 68;
    cv::circle(out, cv::Point2f(points[k].x, points[k].y), iris ? 3 : 2,
               iris ? cv::Scalar(255, 255, 0) : colour, cv::FILLED, cv::LINE_AA);
  }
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
  out += ",";
  appendBox(out, r.faceLeft, r.faceTop, r.faceRight, r.faceBottom);
  append(out, ",\"roll\":%.3f", frame.roll);
  appendPoints(out, r.points);
  append(out, ",\"ms\":%.3f", frame.ms);
  if (!frame.tracked) out += ",\"tracked\":false";
  out += faceStateJson(frame.faceState);
  if (frame.surveyed) appendFaces(out, frame.faces);
  out += "}";
  return out;
}

cv::Mat annotate(const cv::Mat& bgr, const TrackedFrame& frame) {
  cv::Mat out = bgr.clone();
  // Faces measured on their own in orange, under the tracked face in red and green.
  for (const TrackedFace& face : frame.faces) {
    cv::rectangle(out, face.face.box, cv::Scalar(0, 165, 255), 2);
    drawPoints(out, face.face.points, cv::Scalar(0, 165, 255));
  }
  const FaceResult& r = frame.result;
  if (!r.hasFace) return out;
  cv::rectangle(out, cv::Point(r.faceLeft, r.faceTop), cv::Point(r.faceRight, r.faceBottom),
                cv::Scalar(0, 0, 255), 2);
  drawPoints(out, r.points, cv::Scalar(0, 255, 0));
  return out;
}

}  // namespace vistrel
