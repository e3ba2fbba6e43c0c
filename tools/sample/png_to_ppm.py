"""Writes a PNG as a binary PPM (P6), for builds whose OpenCV has no image codecs.

Usage: /usr/bin/python3 tools/sample/png_to_ppm.py IN.png OUT.ppm
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tflite2onnx"))
import png_image  # noqa: E402  (the converter's own small PNG reader)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    pixels = png_image.read(sys.argv[1])
    height, width, _ = pixels.shape
    partial = sys.argv[2] + ".partial"
    with open(partial, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(pixels.tobytes())
    os.replace(partial, sys.argv[2])


if __name__ == "__main__":
    main()
