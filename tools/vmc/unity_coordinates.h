// From the library's face-state coordinates to the VMC protocol's, which are Unity's.
//
// The face state uses the delivered (mirrored) image seen as a view: x toward the image's right,
// y up, z toward the viewer, right-handed. Unity is left-handed with x right, y up and z
// forward; a VMC receiver's camera looks at the avatar along -z, so the avatar faces +z, its
// own right is +x, and the screen's right is -x.
//
// Mirrored (default): what the delivered image shows, the avatar shows on the receiver's
// screen. Screen right is Unity -x, so positions map by M = diag(-1, 1, 1) and rotations by
// R' = M R M, which for a quaternion is (x, y, z, w) -> (x, -y, -z, w). The user's own left is
// the avatar's own right, as in a mirror.
// Not mirrored: the camera image un-mirrored is diag(-1, 1, 1) once more, which cancels M:
// positions and quaternions keep their components, and the user's left is the avatar's left.
// In both, the identity (the user looking into the camera) is the avatar looking at the
// receiver's camera, and centimetres become metres.
#pragma once

namespace vistrel {

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

struct Quaternion {  // x, y, z, w as the VMC protocol sends them
  float x = 0, y = 0, z = 0, w = 1;
};

class UnityCoordinates {
 public:
  explicit UnityCoordinates(bool mirror) : mirror_(mirror) {}

  Quaternion rotation(const Quaternion& view) const;
  Vector3 position(const Vector3& viewCentimetres) const;  // metres
  bool mirrored() const { return mirror_; }

 private:
  bool mirror_;
};

// Unit length with w >= 0; the identity for a zero or non-finite quaternion.
Quaternion normalised(const Quaternion& q);
// The rotation about the same axis by `share` of the angle (share 0 to 1).
Quaternion fractionOf(const Quaternion& q, float share);
Quaternion multiply(const Quaternion& a, const Quaternion& b);
Vector3 rotate(const Quaternion& q, const Vector3& v);

}  // namespace vistrel
