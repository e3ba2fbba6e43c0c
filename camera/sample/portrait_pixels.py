"""Writes the sample camera's portrait as the bytes the library embeds: width and height as
32-bit little-endian integers, then the pixels as blue-green-red rows, top to bottom.

Usage: /usr/bin/python3 camera/sample/portrait_pixels.py IN.png OUT.bgr
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "tflite2onnx"))
import png_image  # noqa: E402  (the converter's own small PNG reader)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    rgb = png_image.read(sys.argv[1])
    height, width, _ = rgb.shape
    partial = sys.argv[2] + ".partial"
    with open(partial, "wb") as out:
        out.write(struct.pack("<II", width, height))
        out.write(rgb[:, :, ::-1].tobytes())
    os.replace(partial, sys.argv[2])


if __name__ == "__main__":
    main()
