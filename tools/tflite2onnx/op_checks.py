"""Small synthetic cases for the custom-operator lowerings, beyond what the face crops reach.

Each case is one lowered operator as a graph of its own, fed with random data chosen to hit the
corners the real network rarely does: sample points outside the image, a zero-length rotation
vector, rotations past 90 degrees, an odd subset list, landmarks with a z coordinate and a
matrix whose z column is not zero.
"""

import numpy as np

import custom_ops
from graph_builder import GraphBuilder

MATRIX_OPTIONS = {"subset_idxs": [0, 3, 4, 7, 9, 11, 12], "left_rotation_idx": 2,
                  "right_rotation_idx": 5, "target_rotation_radians": 0.3,
                  "output_width": 16, "output_height": 12, "scale_x": 1.5, "scale_y": 1.2}


def _uniform(rng, low, high, shape):
    """Random values that float32 holds exactly, so the engine and the reference see the same."""
    return rng.uniform(low, high, shape).astype(np.float32).astype(np.float64)


def _landmark_matrix_case(rng, degenerate):
    points = _uniform(rng, 0, 64, (1, 14, 3))
    if degenerate:
        points[0, 5, :2] = points[0, 2, :2]
    else:
        points[0, 5, 0] = points[0, 2, 0] - 20.0  # the vector points left: angle past 90 deg
    g = GraphBuilder()
    g.reserve("landmarks")
    matrix = custom_ops.landmarks_to_transform_matrix(g, "landmarks", points.shape,
                                                      MATRIX_OPTIONS, "m")
    g.op("Reshape", [matrix, g.int64s("shape", [1, 4, 4])], "matrix", output="matrix")
    model = g.model("case", [("landmarks", points.shape)], [("matrix", (1, 4, 4))], "")
    return model, [points], lambda ref: {"matrix": ref.landmarks_to_transform_matrix(
        points, MATRIX_OPTIONS)}


def _random_matrix(rng, scale):
    angle = rng.uniform(-np.pi, np.pi)
    m = np.eye(4)
    m[:2, :2] = scale * np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
    m[:2, 2] = rng.uniform(-1, 1, 2)  # ignored by the kernels
    return m.astype(np.float32).astype(np.float64)


def _bilinear_case(rng):
    data = _uniform(rng, -1, 1, (1, 10, 12, 3))
    # The crop's centre maps to the image's centre and its corners, 10 source pixels away, to
    # outside the image whatever the rotation.
    matrix = _random_matrix(rng, 2.0)
    matrix[:2, 3] = [6.0, 5.0] - matrix[:2, :2] @ [4.0, 3.0]
    matrix = matrix.astype(np.float32).astype(np.float64).reshape(1, 4, 4)
    g = GraphBuilder()
    for name in ("data", "matrix"):
        g.reserve(name)
    sampled = custom_ops.transform_tensor_bilinear(g, "data", (10, 12), "matrix", (6, 8), "t")
    g.op("Transpose", [sampled], "out", output="out", perm=[0, 2, 3, 1])
    model = g.model("case", [("data", (1, 3, 10, 12)), ("matrix", (1, 4, 4))],
                    [("out", (1, 6, 8, 3))], "")
    return model, [data.transpose(0, 3, 1, 2), matrix], lambda ref: {
        "out": ref.transform_tensor_bilinear(data, matrix, (1, 6, 8, 3))}


def _landmarks_case(rng, dims):
    points = _uniform(rng, 0, 16, (1, 7, dims))
    matrix = _random_matrix(rng, 2.0)
    matrix[:2, 3] = _uniform(rng, -10, 10, 2)
    matrix = matrix.reshape(1, 4, 4)
    g = GraphBuilder()
    for name in ("landmarks", "matrix"):
        g.reserve(name)
    custom_ops.transform_landmarks(g, "landmarks", points.shape, "matrix", "out", output="out")
    model = g.model("case", [("landmarks", points.shape), ("matrix", (1, 4, 4))],
                    [("out", points.shape)], "")
    return model, [points, matrix], lambda ref: {"out": ref.transform_landmarks(points, matrix)}


def cases(seed=7):
    """(label, ONNX model, input arrays, function of the reference module giving the outputs)."""
    rng = np.random.default_rng(seed)
    yield ("Landmarks2TransformMatrix", *_landmark_matrix_case(rng, degenerate=False))
    yield ("Landmarks2TransformMatrix, zero rotation vector",
           *_landmark_matrix_case(rng, degenerate=True))
    for k in range(3):
        yield ("TransformTensorBilinear, partly outside #%d" % (k + 1), *_bilinear_case(rng))
    yield ("TransformLandmarks, x y", *_landmarks_case(rng, 2))
    yield ("TransformLandmarks, x y z", *_landmarks_case(rng, 3))
