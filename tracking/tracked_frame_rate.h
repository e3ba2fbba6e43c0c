// Which frames are tracked when the host asked for fewer a second than the camera delivers
// (Init's fps=N). A session decides on the camera's thread as each frame arrives, so that a frame
// left out costs neither the conversion nor the hand-off; vistrel-track decides by a video's
// frame times.
#pragma once

#include <cstdint>

namespace vistrel {

// Keeps a schedule of due times one period apart and takes a frame when it is due. A frame a
// little early (up to a quarter of the period or 5 ms) still counts as due, so that a camera
// delivering exactly N frames a second with some jitter has all of them tracked; the schedule only
// moves on by whole periods, so that over any stretch no more than N frames a second are taken.
//
// Frame times come from the camera's own clock, which paces the frames exactly even when they
// reach us bunched. A stream whose clock does not move forward (a backend without timestamps, a
// clock that jumps back) is timed by the arrival clock from then on instead. Used by one camera
// thread at a time; restart() before a stream starts.
class TrackedFrameRate {
 public:
  // `fps` frames a second at most; 0 (or less) takes every frame.
  void restart(int fps);
  // True when this frame is to be tracked. `captureSeconds`: its time on the stream's clock;
  // `arrivalNs`: when it reached the session, on the steady clock.
  bool admit(double captureSeconds, std::int64_t arrivalNs);

 private:
  double period_ = 0.0;  // seconds from one tracked frame to the next; 0: every frame
  bool byArrival_ = false;
  bool anyFrame_ = false;  // previousCapture_ holds a frame's time
  double previousCapture_ = 0.0;
  bool scheduled_ = false;  // due_ holds the next due time
  double due_ = 0.0;
};

}  // namespace vistrel
