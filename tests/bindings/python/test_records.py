"""The ctypes records against the C compiler's layout, and their conversion to dataclasses."""
import ctypes
import struct
import unittest

import binding_test_support as support
from vistrel import records

STRUCTS = {
    "VistrelPoint": records.VistrelPoint,
    "FaceOpenData": records.FaceOpenData,
    "VistrelFaceState": records.VistrelFaceState,
}


class RecordLayout(unittest.TestCase):
    def test_every_field_sits_where_the_c_compiler_puts_it(self):
        layout = support.c_layout()
        self.assertEqual(records.FACE_OPEN_DATA_SIZE, 1064)
        self.assertEqual(records.FACE_STATE_SIZE, layout["VistrelFaceState"][0])
        for record, struct_type in STRUCTS.items():
            self.assertEqual(ctypes.sizeof(struct_type), layout[record][0], record)
            fields = {k.split(".", 1)[1]: v for k, v in layout.items() if k.startswith(record + ".")}
            self.assertGreaterEqual(len(fields), 3, record)
            for field, (offset, size) in fields.items():
                descriptor = getattr(struct_type, field)
                self.assertEqual((descriptor.offset, descriptor.size), (offset, size),
                                 f"{record}.{field}")

    def test_names_match_the_coefficients(self):
        self.assertEqual(len(records.BLENDSHAPE_NAMES), 25)
        self.assertEqual(records.BLENDSHAPE_NAMES[0], "eyeBlinkLeft")
        self.assertEqual(records.BLENDSHAPE_NAMES[6], "eyeBlinkRight")
        self.assertEqual(records.BLENDSHAPE_NAMES[12], "jawOpen")
        self.assertEqual(records.BLENDSHAPE_NAMES[24], "browOuterUpRight")
        self.assertEqual(len(records.ARKIT_NAMES), 52)
        self.assertEqual(records.ARKIT_NAMES[5], "eyeSquintLeft")
        self.assertEqual(records.ARKIT_NAMES[17], "jawOpen")
        self.assertEqual(records.ARKIT_NAMES[51], "tongueOut")
        # version 1's names are ARKit's, in the same order
        self.assertEqual([n for n in records.ARKIT_NAMES if n in records.BLENDSHAPE_NAMES],
                         list(records.BLENDSHAPE_NAMES))


def face_open_data_bytes(layout):
    raw = bytearray(1064)
    raw[layout["FaceOpenData.hasFace"][0]] = 1
    struct.pack_into("<210f", raw, layout["FaceOpenData.points"][0], *(i + 0.5 for i in range(210)))
    struct.pack_into("<ii", raw, layout["FaceOpenData.imageWidth"][0], 640, 360)
    raw[layout["FaceOpenData.updated"][0]] = 1
    return bytes(raw)


def face_state_buffer(layout, filled, version=1, length=512):
    raw = bytearray(b"\x7f" * length)
    struct.pack_into("<II", raw, 0, filled, version)
    struct.pack_into("<I", raw, layout["VistrelFaceState.frame"][0], 42)
    struct.pack_into("<d", raw, layout["VistrelFaceState.captureTime"][0], 12.25)
    struct.pack_into("<25f", raw, layout["VistrelFaceState.blendshapes"][0],
                     *(i / 100 for i in range(25)))
    struct.pack_into("<I", raw, layout["VistrelFaceState.calibration"][0], 2)
    # The full set, with jawOpen as version 1's 0.12 and the others 0.5 and above.
    struct.pack_into("<52f", raw, layout["VistrelFaceState.arkit"][0],
                     *(0.12 if i == 17 else 0.5 + i / 1000 for i in range(52)))
    return (ctypes.c_char * length).from_buffer_copy(raw)


class RecordConversion(unittest.TestCase):
    def setUp(self):
        self.layout = support.c_layout()

    def test_face_data_as_lists_and_as_numpy(self):
        raw = face_open_data_bytes(self.layout)
        plain = records.face_data_from_bytes(raw, None)
        self.assertTrue(plain.has_face and plain.updated)
        self.assertEqual((plain.image_width, plain.image_height), (640, 360))
        self.assertEqual(len(plain.points), 70)
        self.assertEqual(plain.points[30], (90.5, 91.5, 92.5))
        import numpy
        array = records.face_data_from_bytes(raw, numpy).points
        self.assertEqual((array.shape, array.dtype), ((70, 3), numpy.float32))
        self.assertEqual(array.tolist(), [list(p) for p in plain.points])

    def test_the_state_size_field_decides_how_much_is_read(self):
        cases = [  # (filled, version, frame, captureTime, jawOpen, rightEyePitch is 0x7f bytes,
            #         calibration, eyeSquintLeft)
            (184, 1, 42, 12.25, 0.12, True, None, 0.0),  # version 1: the 25 in their places
            (400, 2, 42, 12.25, 0.12, True, 2, 0.505),
            (480, 3, 42, 12.25, 0.12, True, 2, 0.505),  # a newer library's longer record
            (240, 2, 42, 12.25, 0.12, True, None, 0.0),  # cut inside the coefficients
            (24, 1, 42, 12.25, 0.0, False, None, 0.0),  # an older library's shorter one: zeros
        ]
        for filled, version, frame, capture_time, jaw_open, tail, calibration, squint in cases:
            with self.subTest(filled=filled):
                buffer = face_state_buffer(self.layout, filled, version)
                raw = records.copy_face_state(ctypes.addressof(buffer))
                self.assertEqual(len(raw), records.FACE_STATE_SIZE)
                state = records.face_state_from_bytes(raw)
                self.assertEqual((state.size, state.version, state.frame, state.capture_time),
                                 (filled, version, frame, capture_time))
                self.assertAlmostEqual(state.blendshapes["jawOpen"], jaw_open, places=6)
                self.assertEqual(list(state.blendshapes), list(records.BLENDSHAPE_NAMES))
                self.assertEqual(state.right_eye_pitch != 0, tail)
                self.assertEqual(state.calibration, calibration)
                self.assertEqual(list(state.arkit), list(records.ARKIT_NAMES))
                self.assertAlmostEqual(state.arkit["jawOpen"], jaw_open, places=6)
                self.assertAlmostEqual(state.arkit["eyeSquintLeft"], squint, places=6)
                self.assertEqual(state.arkit["browInnerUp"] != 0, filled >= 184)
        too_short = face_state_buffer(self.layout, 4)
        self.assertIsNone(records.copy_face_state(ctypes.addressof(too_short)))


if __name__ == "__main__":
    support.main()
