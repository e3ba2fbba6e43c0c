// Options a host can pass in Init's text, which the library otherwise ignores.
#pragma once

#include <string>

namespace vistrel {

// How often the face detector runs.
enum class DetectionPolicy {
  // On every frame, as the session always has (the default).
  everyFrame,
  // Only when no face is followed, the landmark network's presence score dropped below
  // TrackingOptions::followPresence, the image size changed, or every redetectEvery frames;
  // otherwise each frame's crop comes from the previous frame's points, framed as the
  // detector framed that face. The networks then run about 1.2 times a frame instead of twice.
  whenLost,
};

// How the face state learns the user's neutral face.
enum class CalibrationMode {
  // From the session's relaxed frames, by itself (the default).
  automatic,
  // Only when the host asks (CalibrateFaceState); until then the built-in prior.
  manual,
};

struct TrackingOptions {
  DetectionPolicy detection = DetectionPolicy::everyFrame;
  // whenLost: the detector looks at least once in this many frames, so that a face that
  // appears beside the followed one is still found and the crop keeps the detector's framing.
  int redetectEvery = 5;
  // whenLost: a face is followed without the detector only while its presence score is at
  // least this (the acceptance threshold is 0.8).
  float followPresence = 0.9f;
  // At most this many frames a second are tracked (the session drops the others as they
  // arrive, before converting them); 0 tracks every frame the camera delivers.
  int trackedFps = 0;
  // The camera's vertical field of view in degrees, which the head pose is read through. A
  // wrong value puts the face at the wrong distance, in proportion to the focal length it
  // implies (told 40 for a 63-degree camera, the face reads 1.7 times as far), and changes the
  // turns read by a few per cent (yaw's slope 0.96 at 40, 0.94 at 63, 0.92 at 90).
  double verticalFovDegrees = 63.0;
  // Each frame's reading of a followed face is checked (FitCheck) and a slipped one acquired
  // afresh at once. Off only for tests of the step without it.
  bool checkFit = true;
  // Acquiring, with no face found upright, the detector looks again on the frame turned by 30
  // and 60 degrees either way (FaceTracker). Off only for tests of the upright steps.
  bool lookForLeaningFaces = true;
  CalibrationMode calibration = CalibrationMode::automatic;
};

// Init's text as options: key=value pairs separated by spaces, commas or semicolons.
//   detect=every   the detector on every frame (the default)
//   detect=lost    the detector only when needed (DetectionPolicy::whenLost)
//   redetect=N     with detect=lost, the detector at least every N frames (1 to 1000; 5)
//   fps=N          at most N frames a second tracked (1 to 240; every frame when absent)
//   fov=DEG        the camera's vertical field of view in degrees, above 0 and below 180,
//                  digits with at most one decimal point (63)
//   calibrate=auto|manual   CalibrationMode (auto)
// Text that is anything else (empty, null, a word, an unknown key or a bad value anywhere in
// it) gives the defaults, exactly the behaviour of a library without options.
TrackingOptions parseTrackingOptions(const char* text);

// The options as Init's text would give them, for messages and reports.
std::string describe(const TrackingOptions& options);

}  // namespace vistrel
