"""ONNX lowerings of the three MediaPipe custom operators (version 2, CPU semantics).

Matrices are 4x4, row-major, acting on column vectors (x, y, z, 1); only rows 0-1 and columns
0, 1, 3 matter. All coordinates are "continuous": pixel i spans [i, i + 1).
"""

import math

import numpy as np


def _split_rows(g, value, base):
    """[2, K] -> two [1, K] values."""
    first = g.op("Slice", [value, g.int64s(base + "/r0_s", [0]), g.int64s(base + "/r0_e", [1]),
                           g.int64s(base + "/r_axes", [0])], base + "/row0")
    second = g.op("Slice", [value, g.int64s(base + "/r1_s", [1]), g.int64s(base + "/r1_e", [2]),
                            g.int64s(base + "/r_axes", [0])], base + "/row1")
    return first, second


def landmarks_to_transform_matrix(g, landmarks, shape, options, base):
    """Returns a [4, 4] value: the matrix mapping crop coordinates to source coordinates.

    ONNX has no Atan2, so the rotation is carried as (cos, sin) of the normalised vector between
    the two rotation landmarks; a zero vector gives angle 0, as atan2(0, 0) does.
    """
    count = int(np.prod(shape)) // 3  # the kernel reads points with a fixed stride of 3
    subset = [int(i) for i in options["subset_idxs"]]
    left, right = int(options["left_rotation_idx"]), int(options["right_rotation_idx"])
    if min(subset + [left, right]) < 0 or max(subset + [left, right]) >= count:
        raise ValueError("%s: landmark index out of range" % base)
    width, height = float(options["output_width"]), float(options["output_height"])
    scale = np.array([[options["scale_x"] / width, options["scale_y"] / height]], np.float32)
    target = float(options["target_rotation_radians"])

    points = g.op("Reshape", [landmarks, g.int64s(base + "/points_shape", [count, 3])],
                  base + "/points")
    xy = g.op("Slice", [points, g.int64s(base + "/xy_s", [0]), g.int64s(base + "/xy_e", [2]),
                        g.int64s(base + "/xy_axes", [1])], base + "/xy")
    ends = g.op("Gather", [xy, g.int64s(base + "/rotation_idx", [left, right])], base + "/ends",
                axis=0)
    p_left, p_right = _split_rows(g, ends, base + "/ends")
    delta = g.op("Sub", [p_right, p_left], base + "/delta")
    length = g.op("Sqrt", [g.op("ReduceSum", [g.op("Mul", [delta, delta], base + "/delta_sq"),
                                              g.int64s(base + "/axis1", [1])],
                                base + "/length_sq", keepdims=1)], base + "/length")
    direction = g.op("Where", [g.op("Equal", [length, g.floats(base + "/zero", [0.0])],
                                    base + "/degenerate"),
                               g.floats(base + "/no_rotation", [[1.0, 0.0]]),
                               g.op("Div", [delta, length], base + "/unit")],
                     base + "/cos_sin_phi")
    # theta = target - phi:  [cos theta, sin theta] = [cos phi, sin phi] @ K
    ct, st = math.cos(target), math.sin(target)
    cos_sin = g.op("MatMul", [direction, g.floats(base + "/target", [[ct, st], [st, -ct]])],
                   base + "/cos_sin_theta")
    # Rot(-theta) = [[c, s], [-s, c]], built from (c, s) by one product with a constant.
    rotation = g.op("Reshape", [g.op("MatMul", [cos_sin, g.floats(base + "/rot_layout",
                                                                  [[1, 0, 0, 1], [0, 1, -1, 0]])],
                                     base + "/rot_flat"), g.int64s(base + "/rot_shape", [2, 2])],
                    base + "/rot_back")
    # Row vectors times Rot(-theta) rotate them by +theta.
    subset_xy = g.op("Gather", [xy, g.int64s(base + "/subset", subset)], base + "/subset_xy",
                     axis=0)
    rotated = g.op("MatMul", [subset_xy, rotation], base + "/rotated")
    high = g.op("ReduceMax", [rotated], base + "/max", axes=[0], keepdims=1)
    low = g.op("ReduceMin", [rotated], base + "/min", axes=[0], keepdims=1)
    size = g.op("Sub", [high, low], base + "/box_size")
    total = g.op("Add", [high, low], base + "/box_sum")
    middle = g.op("Mul", [total, g.floats(base + "/half", 0.5)], base + "/box_middle")
    step = g.op("Mul", [size, g.const(base + "/scale", scale)], base + "/step")
    # M = T(c) Rot(-theta) diag(step) T(-W/2, -H/2) with c = Rot(-theta) middle, so
    # A = Rot(-theta) diag(step) and t = Rot(-theta) (middle - step * (W/2, H/2)).
    linear = g.op("Mul", [rotation, step], base + "/linear")
    corner = g.op("Sub", [middle, g.op("Mul", [step, g.floats(base + "/half_size",
                                                             [[width / 2, height / 2]])],
                                       base + "/half_extent")], base + "/corner_rotated")
    shift = g.op("MatMul", [rotation, g.op("Transpose", [corner], base + "/corner_column",
                                           perm=[1, 0])], base + "/shift")
    top = g.op("Concat", [linear, g.floats(base + "/z_column", [[0.0], [0.0]]), shift],
               base + "/top_rows", axis=1)
    return g.op("Concat", [top, g.floats(base + "/bottom_rows", [[0, 0, 1, 0], [0, 0, 0, 1]])],
                base + "/matrix", axis=0)


def _affine_transposed(g, matrix, base):
    """[1, 4, 4] matrix -> [3, 2]: rows (m00, m10), (m01, m11), (m03, m13)."""
    square = g.op("Reshape", [matrix, g.int64s(base + "/m_shape", [4, 4])], base + "/m")
    columns = g.op("Gather", [g.op("Transpose", [square], base + "/m_t", perm=[1, 0]),
                              g.int64s(base + "/m_cols", [0, 1, 3])], base + "/m_cols", axis=0)
    return g.op("Slice", [columns, g.int64s(base + "/xy_s", [0]), g.int64s(base + "/xy_e", [2]),
                          g.int64s(base + "/xy_axes", [1])], base + "/affine_t")


def transform_tensor_bilinear(g, data_nchw, in_hw, matrix, out_hw, base):
    """Returns the sampled NCHW value.

    The kernel samples at A (u + 0.5, v + 0.5) + t - 0.5 in index coordinates, which is exactly
    GridSample's align_corners=0 convention on the continuous point A (u + 0.5, v + 0.5) + t.
    A pixel whose sample point leaves the image is zero as a whole, where GridSample would still
    blend in the border: such points are moved far outside, where every tap reads zero.
    """
    in_h, in_w = in_hw
    out_h, out_w = out_hw
    v, u = np.meshgrid(np.arange(out_h), np.arange(out_w), indexing="ij")
    centres = np.stack([u.ravel() + 0.5, v.ravel() + 0.5, np.ones(out_h * out_w)], axis=1)
    affine = _affine_transposed(g, matrix, base)
    points = g.op("MatMul", [g.const(base + "/pixel_centres", centres.astype(np.float32)), affine],
                  base + "/sample_points")
    normalised = g.op("Sub", [g.op("Mul", [points, g.floats(base + "/to_unit",
                                                            [2.0 / in_w, 2.0 / in_h])],
                                   base + "/scaled_points"), g.floats(base + "/one", 1.0)],
                      base + "/unit_points")
    low_ok = g.op("GreaterOrEqual", [points, g.floats(base + "/low", 0.5)], base + "/above_low")
    high_ok = g.op("LessOrEqual", [points, g.floats(base + "/high", [in_w - 0.5, in_h - 0.5])],
                   base + "/below_high")
    inside_xy = g.op("Cast", [g.op("And", [low_ok, high_ok], base + "/inside_xy_bool")],
                     base + "/inside_xy", to=1)
    inside = g.op("Cast", [g.op("ReduceMin", [inside_xy], base + "/inside_both", axes=[1],
                                keepdims=1)], base + "/inside", to=9)
    masked = g.op("Where", [inside, normalised, g.floats(base + "/far_outside", -3.0)],
                  base + "/masked_points")
    grid = g.op("Reshape", [masked, g.int64s(base + "/grid_shape", [1, out_h, out_w, 2])],
                base + "/grid")
    return g.op("GridSample", [data_nchw, grid], base + "/sampled", mode="bilinear",
                padding_mode="zeros", align_corners=0)


def transform_landmarks(g, landmarks, shape, matrix, base, output=None):
    """(x, y) -> A (x, y) + t for every landmark; a z coordinate passes unchanged."""
    _, count, dims = shape
    affine = _affine_transposed(g, matrix, base)
    if dims == 2:
        xy = landmarks
    else:
        xy = g.op("Slice", [landmarks, g.int64s(base + "/xy_s", [0]), g.int64s(base + "/xy_e", [2]),
                            g.int64s(base + "/last_axis", [2])], base + "/xy")
    homogeneous = g.op("Concat", [xy, g.floats(base + "/ones", np.ones((1, count, 1)))],
                       base + "/homogeneous", axis=2)
    if dims == 2:
        return g.op("MatMul", [homogeneous, affine], base, output=output)
    moved = g.op("MatMul", [homogeneous, affine], base + "/moved")
    z = g.op("Slice", [landmarks, g.int64s(base + "/z_s", [2]), g.int64s(base + "/z_e", [3]),
                       g.int64s(base + "/last_axis", [2])], base + "/z")
    return g.op("Concat", [moved, z], base, output=output, axis=2)
