#include "track/annotation_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include <opencv2/imgcodecs.hpp>

namespace vistrel {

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

bool AnnotationWriter::write(int index, const cv::Mat& picture, std::string& error) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%05d.png", index);
  const std::string path = folder_ + name;
  bool written = false;
  try {
    written = cv::imwrite(path, picture);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) error = path + ": cannot write the annotated frame";
  return written;
}

}  // namespace vistrel
