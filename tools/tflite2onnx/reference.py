"""Evaluates the TFLite graph directly with numpy, as TFLite's own kernels define each operator.

This is the yardstick for the ONNX translation, so it is written from the operator semantics
alone: NHWC throughout, convolutions as explicit window sums, and the three custom operators as
their CPU kernels compute them. It computes in float64, so its own rounding is negligible next
to a float32 engine's.
"""

import math

import numpy as np


def _window_padding(size, kernel, stride, dilation, padding):
    """(output size, padding before) along one spatial axis."""
    effective = (kernel - 1) * dilation + 1
    if padding == "VALID":
        return (size - effective + stride) // stride, 0
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + effective - size, 0)
    return out, total // 2


def _windows(x, kernel_hw, options, fill):
    """All kernel windows of an NHWC tensor: [N, OH, OW, KH, KW, C]."""
    n, h, w, c = x.shape
    kh, kw = kernel_hw
    sh, sw = options["stride_h"], options["stride_w"]
    dh, dw = options.get("dilation_h", 1), options.get("dilation_w", 1)
    oh, top = _window_padding(h, kh, sh, dh, options["padding"])
    ow, left = _window_padding(w, kw, sw, dw, options["padding"])
    need_h = (oh - 1) * sh + (kh - 1) * dh + 1
    need_w = (ow - 1) * sw + (kw - 1) * dw + 1
    padded = np.full((n, max(need_h, h + top), max(need_w, w + left), c), fill, x.dtype)
    padded[:, top:top + h, left:left + w, :] = x
    rows = []
    for i in range(kh):
        cols = []
        for j in range(kw):
            cols.append(padded[:, i * dh:i * dh + (oh - 1) * sh + 1:sh,
                               j * dw:j * dw + (ow - 1) * sw + 1:sw, :])
        rows.append(np.stack(cols, axis=3))
    return np.stack(rows, axis=3)


def _activate(x, kind):
    if kind == "NONE":
        return x
    if kind == "RELU":
        return np.maximum(x, 0.0)
    if kind == "RELU6":
        return np.clip(x, 0.0, 6.0)
    if kind == "RELU_N1_TO_1":
        return np.clip(x, -1.0, 1.0)
    if kind == "TANH":
        return np.tanh(x)
    raise NotImplementedError("fused activation " + kind)


def conv_2d(x, weight, bias, options):
    """weight [O, KH, KW, I]"""
    patches = _windows(x, weight.shape[1:3], options, 0.0)
    y = np.einsum("nhwijc,oijc->nhwo", patches, weight, optimize=True)
    if bias is not None:
        y = y + bias
    return _activate(y, options["activation"])


def depthwise_conv_2d(x, weight, bias, options):
    """weight [1, KH, KW, C * multiplier]; output channel c * multiplier + m reads channel c."""
    multiplier = options["depth_multiplier"]
    patches = _windows(x, weight.shape[1:3], options, 0.0)
    if multiplier != 1:
        patches = np.repeat(patches, multiplier, axis=-1)
    y = np.einsum("nhwijc,ijc->nhwc", patches, weight[0], optimize=True)
    if bias is not None:
        y = y + bias
    return _activate(y, options["activation"])


def max_pool_2d(x, options):
    patches = _windows(x, (options["filter_h"], options["filter_w"]), options, -np.inf)
    return _activate(patches.max(axis=(3, 4)), options["activation"])


def strided_slice(x, begin, end, strides, options):
    if options["ellipsis_mask"] or options["new_axis_mask"] or options.get("offset"):
        raise NotImplementedError("STRIDED_SLICE with ellipsis, new axes or offsets")
    index = []
    for axis in range(x.ndim):
        start = None if options["begin_mask"] >> axis & 1 else int(begin[axis])
        stop = None if options["end_mask"] >> axis & 1 else int(end[axis])
        if options["shrink_axis_mask"] >> axis & 1:
            index.append(int(begin[axis]))
        else:
            index.append(slice(start, stop, int(strides[axis])))
    return x[tuple(index)]


def _rotation(angle):
    m = np.eye(4)
    c, s = math.cos(angle), math.sin(angle)
    m[:2, :2] = [[c, -s], [s, c]]
    return m


def _translation(tx, ty):
    m = np.eye(4)
    m[0, 3], m[1, 3] = tx, ty
    return m


def landmarks_to_transform_matrix(landmarks, options):
    flat = landmarks.ravel()
    x, y = flat[0::3], flat[1::3]
    left, right = options["left_rotation_idx"], options["right_rotation_idx"]
    subset = list(options["subset_idxs"])
    if len(subset) % 2:
        subset.append(subset[-1])
    phi = math.atan2(y[right] - y[left], x[right] - x[left])
    theta = options["target_rotation_radians"] - phi
    ct, st = math.cos(theta), math.sin(theta)
    qx = ct * x[subset] - st * y[subset]
    qy = st * x[subset] + ct * y[subset]
    w, h = qx.max() - qx.min(), qy.max() - qy.min()
    mid_x, mid_y = (qx.max() + qx.min()) / 2, (qy.max() + qy.min()) / 2
    cx = math.cos(-theta) * mid_x - math.sin(-theta) * mid_y
    cy = math.sin(-theta) * mid_x + math.cos(-theta) * mid_y
    out_w, out_h = options["output_width"], options["output_height"]
    scale = np.diag([options["scale_x"] * w / out_w, options["scale_y"] * h / out_h, 1.0, 1.0])
    matrix = _translation(cx, cy) @ _rotation(-theta) @ scale @ _translation(-out_w / 2, -out_h / 2)
    return matrix.reshape(1, 4, 4)


def transform_tensor_bilinear(data, matrix, out_shape):
    _, in_h, in_w, channels = data.shape
    _, out_h, out_w, _ = out_shape
    m = matrix.ravel()[:8].reshape(2, 4).copy()
    # Half-pixel centres: sample at A (u + 0.5, v + 0.5) + t - 0.5 in index coordinates.
    m[:, 3] += 0.5 * m[:, 0] + 0.5 * m[:, 1] - 0.5
    v, u = np.mgrid[0:out_h, 0:out_w]
    x = m[0, 0] * u + m[0, 1] * v + m[0, 3]
    y = m[1, 0] * u + m[1, 1] * v + m[1, 3]
    image = data[0]
    out = np.zeros((out_h, out_w, channels))
    for row in range(out_h):
        for col in range(out_w):
            px, py = x[row, col], y[row, col]
            if px < 0 or px > in_w - 1 or py < 0 or py > in_h - 1:
                continue
            x0, y0 = int(math.floor(px)), int(math.floor(py))
            fx, fy = px - x0, py - y0

            def tap(r, c):
                return image[r, c] if r < in_h and c < in_w else 0.0

            out[row, col] = ((1 - fy) * ((1 - fx) * tap(y0, x0) + fx * tap(y0, x0 + 1)) +
                             fy * ((1 - fx) * tap(y0 + 1, x0) + fx * tap(y0 + 1, x0 + 1)))
    return out[np.newaxis]


def transform_landmarks(landmarks, matrix):
    m = matrix.ravel()[:8].reshape(2, 4)
    out = landmarks.copy()
    x, y = landmarks[..., 0], landmarks[..., 1]
    out[..., 0] = m[0, 0] * x + m[0, 1] * y + m[0, 3]
    out[..., 1] = m[1, 0] * x + m[1, 1] * y + m[1, 3]
    return out


def evaluate(model, image):
    """Runs the graph on one input; returns {output name: array} in the model's output shapes."""
    tensors = model.tensors
    values = {i: t.data.astype(np.float64) if t.data.dtype.kind == "f" else t.data
              for i, t in enumerate(tensors) if t.data is not None}
    (input_index,) = model.inputs
    values[input_index] = np.asarray(image, np.float64).reshape(tensors[input_index].shape)

    def arg(op, k):
        index = op.inputs[k] if k < len(op.inputs) else -1
        return values[index] if index >= 0 else None

    for op in model.operators:
        o = op.options
        out_shape = tensors[op.outputs[0]].shape
        kind = op.kind
        if kind == "DEQUANTIZE":
            result = arg(op, 0).astype(np.float64)
        elif kind == "CONV_2D":
            result = conv_2d(arg(op, 0), arg(op, 1), arg(op, 2), o)
        elif kind == "DEPTHWISE_CONV_2D":
            result = depthwise_conv_2d(arg(op, 0), arg(op, 1), arg(op, 2), o)
        elif kind == "MAX_POOL_2D":
            result = max_pool_2d(arg(op, 0), o)
        elif kind == "ADD":
            result = _activate(arg(op, 0) + arg(op, 1), o["activation"])
        elif kind == "MUL":
            result = _activate(arg(op, 0) * arg(op, 1), o["activation"])
        elif kind == "PRELU":
            x = arg(op, 0)
            result = np.where(x >= 0, x, x * arg(op, 1))
        elif kind == "PAD":
            result = np.pad(arg(op, 0), arg(op, 1).astype(int), mode="constant")
        elif kind == "RESHAPE":
            shape = o.get("new_shape") or (arg(op, 1) if len(op.inputs) > 1 else out_shape)
            result = arg(op, 0).reshape([int(d) for d in shape])
        elif kind == "STRIDED_SLICE":
            result = strided_slice(arg(op, 0), arg(op, 1), arg(op, 2), arg(op, 3), o)
        elif kind == "Landmarks2TransformMatrix":
            result = landmarks_to_transform_matrix(arg(op, 0), o)
        elif kind == "TransformTensorBilinear":
            result = transform_tensor_bilinear(arg(op, 0), arg(op, 1), out_shape)
        elif kind == "TransformLandmarks":
            result = transform_landmarks(arg(op, 0), arg(op, 1))
        else:
            raise NotImplementedError("operator " + kind)
        if tuple(result.shape) != tuple(out_shape):
            raise ValueError("%s (#%d) gave shape %s, the model says %s"
                             % (kind, op.index, result.shape, out_shape))
        values[op.outputs[0]] = result
    return {tensors[i].name: values[i] for i in model.outputs}
