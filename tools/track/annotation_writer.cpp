#include "track/annotation_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

bool makeDirectory(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) partial += path[i];
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void AnnotationWriter::write(int index, const cv::Mat& picture) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%05d.png", index);
  cv::imwrite(folder_ + name, picture);
}
