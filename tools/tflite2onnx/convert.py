#!/usr/bin/python3
"""Converts the face-landmark TFLite network into a standard-operator ONNX model.

Usage: convert.py --input face_landmark_with_attention.tflite --output out.onnx [--form fast|prelu]
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import onnx  # noqa: E402

import lowering  # noqa: E402
import tflite_model  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True, help="TFLite model")
    parser.add_argument("--output", required=True, help="ONNX model to write")
    parser.add_argument("--form", choices=lowering.FORMS, default="fast",
                        help="fast: PRelu and channel padding as convolutions (default); "
                             "prelu: PRelu and Pad as themselves")
    args = parser.parse_args()
    try:
        model = lowering.convert(tflite_model.load(args.input), args.form)
    except (OSError, ValueError, struct.error, lowering.UnsupportedModel) as error:
        sys.exit("convert.py: %s: %s" % (args.input, error))
    temporary = args.output + ".part"
    onnx.save(model, temporary)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
