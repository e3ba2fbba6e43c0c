// The outcome of an internal call that can be refused or can fail, for calls whose caller must
// tell those cases apart. The rule for the rest of the library's internals:
// - a call that either works or cannot (loading a network, opening a device) returns bool and
//   says why through diagnostic();
// - a factory that validates its parameters returns std::optional and names the bad value;
// - a call that is refused in the object's current state, or whose caller acts on the reason,
//   returns Status;
// - the numeric codes of the C interface (VISTREL_OPEN_*, vtCap's 0 / -1) stay at that
//   boundary, and a platform's own codes (HRESULT, errno) stay inside its backend;
// - two per-frame calls keep the numeric results they are known by: FaceTracker::track (0 when
//   a face was accepted, -2 when not) and FaceDetector::infer (-1 for an empty frame).
#pragma once

namespace vistrel {

enum class Status {
  ok,
  // Not now: the object's state does not allow the call (for example while a session runs).
  refused,
  // A value out of its documented range; nothing was changed.
  invalidArgument,
  // The call was allowed but did not succeed (no memory, no device, a network not loadable).
  failed,
};

}  // namespace vistrel
