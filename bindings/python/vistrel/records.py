"""The library's two records: ctypes structures laid out byte for byte as in vistrel.h, and the
plain dataclasses a session hands out.

FaceOpenData (1064 bytes): 70 points in pixels of the processed image (upright, mirrored),
moved so that point 30, the nose tip, sits at the image centre.
VistrelFaceState (version 2, 400 bytes; version 1 was 184): head pose, expression coefficients
(version 1's 25, and from version 2 all 52 of ARKit with the calibration state) and gaze. View
axes: x to the image's right, y up, z toward the viewer; yaw, pitch and roll in degrees
(R = Ry(yaw) Rx(pitch) Rz(roll)); translation in centimetres. The record only grows at its end,
and its `size` field says how many bytes the library filled.
"""
import ctypes
from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Tuple

POINT_COUNT = 70
CENTRE_POINT = 30
FACE_STATE_VERSION = 2
BLENDSHAPE_NAMES = (
    "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",
    "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight", "eyeLookOutRight",
    "eyeLookUpRight", "eyeWideRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker",
    "mouthSmileLeft", "mouthSmileRight", "mouthStretchLeft", "mouthStretchRight",
    "browDownLeft", "browDownRight", "browInnerUp", "browOuterUpLeft", "browOuterUpRight",
)
BLENDSHAPE_COUNT = len(BLENDSHAPE_NAMES)
# Version 2: all of ARKit's coefficients in Apple's order (tongueOut is not measured: 0).
ARKIT_NAMES = (
    "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",
    "eyeSquintLeft", "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight",
    "eyeLookOutRight", "eyeLookUpRight", "eyeSquintRight", "eyeWideRight", "jawForward",
    "jawLeft", "jawRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker", "mouthLeft",
    "mouthRight", "mouthSmileLeft", "mouthSmileRight", "mouthFrownLeft", "mouthFrownRight",
    "mouthDimpleLeft", "mouthDimpleRight", "mouthStretchLeft", "mouthStretchRight",
    "mouthRollLower", "mouthRollUpper", "mouthShrugLower", "mouthShrugUpper", "mouthPressLeft",
    "mouthPressRight", "mouthLowerDownLeft", "mouthLowerDownRight", "mouthUpperUpLeft",
    "mouthUpperUpRight", "browDownLeft", "browDownRight", "browInnerUp", "browOuterUpLeft",
    "browOuterUpRight", "cheekPuff", "cheekSquintLeft", "cheekSquintRight", "noseSneerLeft",
    "noseSneerRight", "tongueOut",
)
ARKIT_COUNT = len(ARKIT_NAMES)
# VistrelFaceState.calibration: read against the built-in prior only, learning this user's
# neutral, or read against it.
CALIBRATION_PRIOR, CALIBRATION_CALIBRATING, CALIBRATION_CALIBRATED = 0, 1, 2


class VistrelPoint(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("z", ctypes.c_float)]


class FaceOpenData(ctypes.Structure):
    _fields_ = [
        ("hasFace", ctypes.c_uint8),
        ("padding0", ctypes.c_uint8 * 3),
        ("points", VistrelPoint * POINT_COUNT),
        ("reserved", ctypes.c_uint8 * 208),
        ("imageWidth", ctypes.c_int32),
        ("imageHeight", ctypes.c_int32),
        ("updated", ctypes.c_uint8),
        ("padding1", ctypes.c_uint8 * 3),
    ]


class VistrelFaceState(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("version", ctypes.c_uint32),
        ("hasFace", ctypes.c_uint8),
        ("padding0", ctypes.c_uint8 * 3),
        ("frame", ctypes.c_uint32),
        ("captureTime", ctypes.c_double),
        ("rotation", ctypes.c_float * 4),
        ("yaw", ctypes.c_float),
        ("pitch", ctypes.c_float),
        ("roll", ctypes.c_float),
        ("translation", ctypes.c_float * 3),
        ("fitError", ctypes.c_float),
        ("blendshapes", ctypes.c_float * BLENDSHAPE_COUNT),
        ("leftEyeYaw", ctypes.c_float),
        ("leftEyePitch", ctypes.c_float),
        ("rightEyeYaw", ctypes.c_float),
        ("rightEyePitch", ctypes.c_float),
        # Version 2.
        ("calibration", ctypes.c_uint32),
        ("arkit", ctypes.c_float * ARKIT_COUNT),
        ("padding1", ctypes.c_uint8 * 4),
    ]


FACE_OPEN_DATA_SIZE = ctypes.sizeof(FaceOpenData)
FACE_STATE_SIZE = ctypes.sizeof(VistrelFaceState)
# The bytes of a version-1 record, and those a record needs to carry version 2's fields.
FACE_STATE_V1_SIZE = VistrelFaceState.calibration.offset
FACE_STATE_V2_FIELDS = VistrelFaceState.arkit.offset + VistrelFaceState.arkit.size


@dataclass(frozen=True)
class FaceData:
    """One FaceOpenData. `points` is a (70, 3) float32 numpy array when numpy is used, else a
    list of 70 (x, y, z) tuples."""
    has_face: bool
    points: Any
    image_width: int
    image_height: int
    updated: bool


@dataclass(frozen=True)
class FaceState:
    """One VistrelFaceState. `blendshapes` maps version 1's 25 ARKit names to their values (0 to
    1); `arkit` maps all 52 (from a version-1 record: the 25 in their places, the rest 0).
    `calibration` is one of the CALIBRATION_* values, None from a version-1 record."""
    size: int
    version: int
    has_face: bool
    frame: int
    capture_time: float
    rotation: Tuple[float, float, float, float]
    yaw: float
    pitch: float
    roll: float
    translation: Tuple[float, float, float]
    fit_error: float
    blendshapes: Dict[str, float]
    left_eye_yaw: float
    left_eye_pitch: float
    right_eye_yaw: float
    right_eye_pitch: float
    calibration: Optional[int] = None
    arkit: Dict[str, float] = field(default_factory=dict)


def copy_face_state(address):
    """The bytes of the VistrelFaceState at `address`, as many as this binding knows: a newer
    library's longer record is cut to them, an older one's shorter record padded with zeros.
    None when the record is too short to hold its size and version."""
    filled = ctypes.c_uint32.from_address(address).value
    if filled < 8:
        return None
    taken = min(filled, FACE_STATE_SIZE)
    return ctypes.string_at(address, taken) + bytes(FACE_STATE_SIZE - taken)


def face_data_from_bytes(raw, numpy=None):
    """A FaceData from the 1064 bytes of a record; `numpy` is the numpy module or None."""
    record = FaceOpenData.from_buffer_copy(raw)
    if numpy is not None:
        points = numpy.frombuffer(raw, dtype=numpy.float32, count=3 * POINT_COUNT,
                                  offset=FaceOpenData.points.offset).reshape(POINT_COUNT, 3).copy()
    else:
        points = [(p.x, p.y, p.z) for p in record.points]
    return FaceData(has_face=record.hasFace == 1, points=points, image_width=record.imageWidth,
                    image_height=record.imageHeight, updated=record.updated == 1)


def face_state_from_bytes(raw):
    """A FaceState from the bytes copy_face_state returned."""
    s = VistrelFaceState.from_buffer_copy(raw)
    blendshapes = dict(zip(BLENDSHAPE_NAMES, s.blendshapes))
    if s.size >= FACE_STATE_V2_FIELDS:
        calibration, arkit = s.calibration, dict(zip(ARKIT_NAMES, s.arkit))
    else:  # version 1: its 25 coefficients are ARKit's under the same names
        calibration = None
        arkit = {name: blendshapes.get(name, 0.0) for name in ARKIT_NAMES}
    return FaceState(
        size=s.size, version=s.version, has_face=s.hasFace == 1, frame=s.frame,
        capture_time=s.captureTime, rotation=tuple(s.rotation), yaw=s.yaw, pitch=s.pitch,
        roll=s.roll, translation=tuple(s.translation), fit_error=s.fitError,
        blendshapes=blendshapes, left_eye_yaw=s.leftEyeYaw, left_eye_pitch=s.leftEyePitch,
        right_eye_yaw=s.rightEyeYaw, right_eye_pitch=s.rightEyePitch, calibration=calibration,
        arkit=arkit)
