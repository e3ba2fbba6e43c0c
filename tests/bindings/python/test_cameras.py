"""cameras(): the documented list format, the buffer-size form, and the library's own count."""
import ctypes
import os
import unittest

import binding_test_support as support
import vistrel


class CameraListParsing(unittest.TestCase):
    def test_documents(self):
        cases = [
            ("null\n", []),
            ("[]\n", []),
            ('[{"camera_index":0,"camera_name":"Front Camera"}]\n', [(0, "Front Camera")]),
            ('[{"camera_name":"A\\"B","camera_index":3},{"camera_index":4,"camera_name":"x"}]',
             [(3, 'A"B'), (4, "x")]),
            ('[{"camera_index":1,"camera_name":"Cam\\u00e9ra \\ud83d\\ude00"}]',
             [(1, "Caméra \U0001F600")]),
        ]
        for document, expected in cases:
            with self.subTest(document=document):
                self.assertEqual(vistrel.parse_camera_list(document), expected)

    def test_malformed_documents_are_refused(self):
        for document in ["", "[", '[{"camera_index":0}]', '[{"camera_name":"x"}]', "{}",
                         '[{"camera_index":true,"camera_name":"x"}]', "[1]"]:
            with self.subTest(document=document):
                with self.assertRaises(ValueError):
                    vistrel.parse_camera_list(document)


class CameraList(unittest.TestCase):
    def test_the_list_agrees_with_the_library(self):
        found = vistrel.cameras()
        count = vistrel.camera_count()
        if os.environ.get("VISTREL_CAMERA") == "sample":
            self.assertEqual(found, [(0, support.SAMPLE_CAMERA)])
            self.assertEqual(count, 1)
        else:
            self.assertEqual(len(found), max(count, 0))
        self.assertEqual([index for index, _ in found], list(range(len(found))))

    def test_a_short_buffer_is_refused_with_the_size_it_needs(self):
        lib = vistrel.load_library()
        buffer = ctypes.create_string_buffer(4096)
        length = ctypes.c_int(4096)
        if lib.GetCameras(buffer, ctypes.byref(length)) <= 0:
            self.skipTest("no camera to list")
        needed = length.value
        short = ctypes.create_string_buffer(needed - 1)
        short_length = ctypes.c_int(needed - 1)
        self.assertEqual(lib.GetCameras(short, ctypes.byref(short_length)), -1)
        self.assertEqual(short_length.value, needed)


if __name__ == "__main__":
    support.main()
