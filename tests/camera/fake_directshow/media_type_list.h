// A media type enumerator over a list made in advance.
#pragma once

#include <vector>

#include "camera/directshow/capture_framework.h"

namespace vistrel::camera::fake {

class MediaTypeList : public MediaTypeEnumerator {
 public:
  explicit MediaTypeList(std::vector<MediaType> types) : types_(std::move(types)) {}
  HResult next(MediaType& type) override {
    if (position_ >= types_.size()) return kFalse;
    type = types_[position_++];
    return kOk;
  }

 private:
  std::vector<MediaType> types_;
  size_t position_ = 0;
};

}  // namespace vistrel::camera::fake
