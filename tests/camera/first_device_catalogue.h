// The format catalogue of a framework's first video input device, read through the capture
// interface as vtCap reads it.
#pragma once

#include <memory>
#include <vector>

#include "camera/capture_framework.h"
#include "camera/video_format.h"

namespace vtcamera {

// False when any step up to the capture filter fails; every object is released on return.
inline bool firstDeviceCatalogue(CaptureFramework& framework, std::vector<VideoFormat>& catalogue) {
  std::unique_ptr<DeviceEnumerator> devices;
  std::unique_ptr<MonikerEnumerator> monikers;
  std::unique_ptr<Moniker> moniker;
  std::unique_ptr<Filter> filter;
  if (framework.createDeviceEnumerator(devices) != kOk ||
      devices->createVideoInputEnumerator(monikers) != kOk || monikers->next(moniker) != kOk ||
      moniker->bindToObject(filter) != kOk) {
    return false;
  }
  enumerateFormats(*filter, catalogue);
  return true;
}

}  // namespace vtcamera
