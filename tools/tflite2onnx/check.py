#!/usr/bin/python3
"""Checks converted landmark models against the reference evaluation of the TFLite graph.

On real face crops of the test portrait (upright, turned, shifted), every output of every given
ONNX model, run by ONNX Runtime through vistrel-run-onnx, must match the numpy reference:

    error = max |onnx - reference| / max(1, max |reference|)  <=  tolerance   (per output)

and the reference itself must find the face: a high presence logit, each eye's points around an
eye of the portrait, the mesh inside the crop.

Usage: check.py --tflite M.tflite --runner vistrel-run-onnx --image astronaut.png
                --model fast=fast.onnx --model prelu=prelu.onnx [--tolerance 1e-3]
"""

import argparse
import collections
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import op_checks  # noqa: E402
import png_image  # noqa: E402
import reference  # noqa: E402
import tflite_model  # noqa: E402

SIZE = 192
# Measured on the portrait (pixels): the face spans about x 185-262, y 80-175.
FACE_CENTRE = (223.0, 125.0)
CROP_SIDE = 160.0
EYES = ((207.0, 102.0), (245.0, 103.0))  # eye centres, image left to right

CROPS = [
    ("upright", FACE_CENTRE, 0.0),
    ("turned 20 deg", FACE_CENTRE, 20.0),
    ("shifted 15%", (FACE_CENTRE[0] + 0.15 * CROP_SIDE, FACE_CENTRE[1] + 0.05 * CROP_SIDE), 0.0),
]

MIN_PRESENCE_LOGIT = 2.0
MAX_EYE_DISTANCE = 0.06 * SIZE  # crop pixels between an eye's point centroid and the eye


def crop_geometry(centre, angle_degrees):
    """Crop pixel (u, v) samples the image at origin + axes @ (u, v), continuous coordinates."""
    a = math.radians(angle_degrees)
    scale = CROP_SIDE / SIZE
    axes = scale * np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    origin = np.asarray(centre) - axes @ np.array([SIZE / 2, SIZE / 2])
    return origin, axes


def sample_crop(image, centre, angle_degrees):
    """Bilinear crop at pixel centres, black outside the image; RGB values / 255, NHWC."""
    origin, axes = crop_geometry(centre, angle_degrees)
    v, u = np.mgrid[0:SIZE, 0:SIZE] + 0.5
    x = origin[0] + axes[0, 0] * u + axes[0, 1] * v - 0.5
    y = origin[1] + axes[1, 0] * u + axes[1, 1] * v - 0.5
    height, width, _ = image.shape
    padded = np.zeros((height + 2, width + 2, 3))
    padded[1:-1, 1:-1] = image
    # Shifted into the padded image; points beyond it read the zero border.
    x = np.clip(x + 1, 0, width + 1)
    y = np.clip(y + 1, 0, height + 1)
    x0 = np.minimum(np.floor(x).astype(int), width)
    y0 = np.minimum(np.floor(y).astype(int), height)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    x1, y1 = np.minimum(x0 + 1, width + 1), np.minimum(y0 + 1, height + 1)
    pixels = ((1 - fy) * ((1 - fx) * padded[y0, x0] + fx * padded[y0, x1]) +
              fy * ((1 - fx) * padded[y1, x0] + fx * padded[y1, x1]))
    # The library feeds 8-bit crops, so the check does too.
    return (np.round(pixels).astype(np.uint8).astype(np.float32) / 255.0)[np.newaxis]


def to_crop(point, centre, angle_degrees):
    origin, axes = crop_geometry(centre, angle_degrees)
    return np.linalg.solve(axes, np.asarray(point) - origin)


def run_onnx(runner, model_path, inputs, work):
    """Runs the model on the input arrays; returns a reader of its outputs by name."""
    paths = []
    for k, array in enumerate(inputs):
        paths.append(os.path.join(work, "input%d.f32" % k))
        np.asarray(array, np.float32).tofile(paths[-1])
    subprocess.run([runner, "--model", model_path, "--output-dir", work] + paths, check=True)
    return lambda name: np.fromfile(os.path.join(work, name + ".f32"), np.float32)


def relative_errors(read, expected):
    """Per output: max |got - want| / max(1, max |want|); infinite for a wrong element count."""
    errors = {}
    for name, want in expected.items():
        got = read(name)
        if got.size != want.size:
            errors[name] = float("inf")
        else:
            errors[name] = float(np.abs(got - want.ravel()).max() / max(1.0, np.abs(want).max()))
    return errors


def check_custom_ops(runner, work, tolerance, tally):
    """Runs the synthetic cases of the custom-operator lowerings; counts them into tally."""
    for label, model, inputs, expected_from in op_checks.cases():
        path = os.path.join(work, "case.onnx")
        with open(path, "wb") as f:
            f.write(model.SerializeToString())
        errors = relative_errors(run_onnx(runner, path, inputs, work), expected_from(reference))
        error = max(errors.values())
        ok = error <= tolerance
        print("%-50s error %.2e%s" % (label, error, "" if ok else "  FAILED"))
        tally["passed" if ok else "failed"] += 1


def face_problems(outputs, centre, angle_degrees):
    """What is wrong with the reference's view of the face, if anything."""
    problems = []
    logit = float(outputs["conv_faceflag"].ravel()[0])
    if logit < MIN_PRESENCE_LOGIT:
        problems.append("presence logit %.2f < %.1f" % (logit, MIN_PRESENCE_LOGIT))
    mesh = outputs["output_mesh_identity"].reshape(-1, 3)[:, :2]
    if mesh.min() < 0 or mesh.max() > SIZE:
        problems.append("mesh leaves the crop: %.1f..%.1f" % (mesh.min(), mesh.max()))
    eyes = [to_crop(eye, centre, angle_degrees) for eye in EYES]
    nearest_eye = {}
    for name in ("output_left_eye", "output_right_eye", "output_left_iris",
                 "output_right_iris"):
        centroid = outputs[name].reshape(-1, 2).mean(axis=0)
        distances = [np.linalg.norm(centroid - eye) for eye in eyes]
        nearest_eye[name] = int(np.argmin(distances))
        if min(distances) > MAX_EYE_DISTANCE:
            problems.append("%s centred %.1f px from the nearest eye" % (name, min(distances)))
    for first, second in (("output_left_eye", "output_right_eye"),
                          ("output_left_iris", "output_right_iris")):
        if nearest_eye[first] == nearest_eye[second]:
            problems.append("%s and %s sit on the same eye" % (first, second))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tflite", required=True)
    parser.add_argument("--runner", required=True, help="the vistrel-run-onnx program")
    parser.add_argument("--image", required=True, help="the test portrait (PNG)")
    parser.add_argument("--model", action="append", required=True, metavar="LABEL=ONNX")
    parser.add_argument("--tolerance", type=float, default=1e-3)
    args = parser.parse_args()

    graph = tflite_model.load(args.tflite)
    image = png_image.read(args.image)
    models = [entry.split("=", 1) for entry in args.model]
    tally = collections.Counter()
    with tempfile.TemporaryDirectory(prefix="vistrel-check-") as work:
        check_custom_ops(args.runner, work, args.tolerance, tally)
        for crop_name, centre, angle in CROPS:
            crop = sample_crop(image, centre, angle)
            expected = reference.evaluate(graph, crop)
            problems = face_problems(expected, centre, angle)
            status = "ok" if not problems else "FAILED: " + "; ".join(problems)
            print("%-14s reference: logit %.2f, face %s"
                  % (crop_name, float(expected["conv_faceflag"].ravel()[0]), status))
            tally["failed" if problems else "passed"] += 1
            for label, path in models:
                errors = relative_errors(run_onnx(args.runner, path, [crop], work), expected)
                bad = [n for n, e in errors.items() if not e <= args.tolerance]
                print("%-14s %-6s max error %.2e  %s" % (
                    crop_name, label, max(errors.values()),
                    " ".join("%s=%.1e" % (n.replace("output_", ""), e) for n, e in errors.items())))
                for name in bad:
                    print("  %s: error %.3g exceeds %.1g" % (name, errors[name], args.tolerance))
                tally["failed" if bad else "passed"] += 1
    print("%d passed, %d failed" % (tally["passed"], tally["failed"]))
    return 1 if tally["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
