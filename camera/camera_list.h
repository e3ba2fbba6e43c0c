// The camera list document and the device-name conversion behind it.
#pragma once

#include <string>
#include <vector>

namespace vistrel::camera {

struct NamedCamera {
  int index;         // the index that opens the camera: its position among the usable ones
  std::string name;  // UTF-8
};

// UTF-16 up to the first zero unit, as UTF-8. Independent of the C locale; an unpaired
// surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string utf16ToUtf8(const std::u16string& text);

// UTF-8 as UTF-16 (for names that come as UTF-8); a malformed sequence becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);

// The compact JSON array of {"camera_index", "camera_name"} with its final line feed, ASCII only
// (non-ASCII as \uXXXX); "null\n" for no cameras.
std::string cameraListDocument(const std::vector<NamedCamera>& cameras);

}  // namespace vistrel::camera
