"""Translates the operators of a TFLite graph into standard ONNX operators.

Feature maps are kept in NCHW inside the graph, so every convolution runs in ONNX Runtime's
native layout; the model's input and outputs keep TFLite's NHWC shapes and are converted at the
edges. Float16 weights behind DEQUANTIZE become float32 initializers.

Two forms of the graph can be written:
  "fast"  - shaped for ONNX Runtime's blocked-layout (NCHWc) convolutions, which need layout
            reorders around every operator they do not cover: PRelu becomes two 1x1 depthwise
            convolutions with a Relu and an Add that the engine fuses into them, channel padding
            a 1x1 convolution, and the sampled refinement crops enter the blocked layout through
            an identity 1x1 convolution. The first convolution reads the NHWC input directly.
  "prelu" - PRelu and Pad as themselves and an explicit input transpose (simpler, about twice as
            slow in ONNX Runtime); kept to show that both forms compute the same.
"""

import numpy as np

import custom_ops
from graph_builder import GraphBuilder

FORMS = ("fast", "prelu")


class UnsupportedModel(Exception):
    pass


def _same_pads(in_size, kernel, stride, dilation):
    out = -(-in_size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - in_size, 0)
    return total // 2, total - total // 2


def _nchw_shape(nhwc):
    n, h, w, c = nhwc
    return (n, c, h, w)


def _layouts_share_order(nhwc):
    """True when NHWC and NCHW store the tensor's elements in the same order."""
    return [d for d in nhwc if d != 1] == [d for d in _nchw_shape(nhwc) if d != 1]


class Lowering:
    def __init__(self, model, form):
        if form not in FORMS:
            raise ValueError("unknown form %r" % form)
        self.model = model
        self.form = form
        self.g = GraphBuilder()
        self.consts = {}  # tensor index -> numpy array (constant or folded)
        self.values = {}  # tensor index -> (ONNX value name, "NCHW" | "plain")
        self._nhwc_cache = {}
        self._nchw_cache = {}
        self.output_set = set(model.outputs)
        for i in model.outputs:
            self.g.reserve(model.tensors[i].name)
        for index, tensor in enumerate(model.tensors):
            if tensor.data is not None:
                self.consts[index] = tensor.data

    # ----- value access -------------------------------------------------------------------------

    def shape(self, index):
        return self.model.tensors[index].shape

    def tname(self, index):
        return self.model.tensors[index].name

    def const(self, index):
        if index not in self.consts:
            raise UnsupportedModel("tensor %r must be constant" % self.tname(index))
        return self.consts[index]

    def nchw(self, index):
        """The tensor's ONNX value in NCHW layout (rank-4 tensors only)."""
        name, layout = self.values[index]
        if layout == "NCHW":
            return name
        if index not in self._nchw_cache:
            shape = self.shape(index)
            if _layouts_share_order(shape):
                target = self.g.int64s(name + "/nchw_shape", _nchw_shape(shape))
                value = self.g.op("Reshape", [name, target], name + "/nchw")
            else:
                value = self.g.op("Transpose", [name], name + "/nchw", perm=[0, 3, 1, 2])
            self._nchw_cache[index] = value
        return self._nchw_cache[index]

    def nhwc(self, index, output=None):
        """The tensor's ONNX value in TFLite's own layout."""
        name, layout = self.values[index]
        if layout == "plain" and output is None:
            return name
        if output is None and index in self._nhwc_cache:
            return self._nhwc_cache[index]
        shape = self.shape(index)
        base = self.tname(index) + "/nhwc"
        if layout == "plain":
            result = self.g.op("Identity", [name], base, output=output)
        elif _layouts_share_order(shape):
            result = self.g.op("Reshape", [name, self.g.int64s(base + "_shape", shape)], base,
                               output=output)
        else:
            result = self.g.op("Transpose", [name], base, output=output, perm=[0, 2, 3, 1])
        if output is None:
            self._nhwc_cache[index] = result
        return result

    def emit(self, op_type, inputs, index, layout, **attrs):
        """Adds the node that produces TFLite tensor index and records it."""
        name = self.tname(index)
        exact = name if index in self.output_set and layout == "plain" else None
        out = self.g.op(op_type, inputs, name, output=exact, **attrs)
        self.values[index] = (out, layout)
        return out

    def activation(self, index, kind):
        name, layout = self.values[index]
        if kind == "NONE":
            return
        if kind == "RELU":
            out = self.g.op("Relu", [name], self.tname(index) + "/relu")
        elif kind in ("RELU6", "RELU_N1_TO_1"):
            low, high = (0.0, 6.0) if kind == "RELU6" else (-1.0, 1.0)
            out = self.g.op("Clip", [name, self.g.floats(name + "/low", low),
                                     self.g.floats(name + "/high", high)],
                            self.tname(index) + "/clip")
        elif kind == "TANH":
            out = self.g.op("Tanh", [name], self.tname(index) + "/tanh")
        else:
            raise UnsupportedModel("fused activation %s" % kind)
        self.values[index] = (out, layout)

    # ----- operators ----------------------------------------------------------------------------

    def run(self):
        (input_index,) = self.model.inputs
        input_name = self.tname(input_index)
        self.g.reserve(input_name)
        if len(self.shape(input_index)) != 4:
            raise UnsupportedModel("the input must be an NHWC image")
        self.values[input_index] = (input_name, "plain")
        for op in self.model.operators:
            handler = getattr(self, "op_" + op.kind, None)
            if handler is None:
                raise UnsupportedModel("operator %s (#%d)" % (op.kind, op.index))
            handler(op)
        outputs = []
        for index in self.model.outputs:
            name = self.tname(index)
            if self.values[index][0] != name:
                self.nhwc(index, output=name)
            outputs.append((name, self.shape(index)))
        return self.g.model("face_landmark_with_attention",
                            [(input_name, self.shape(input_index))], outputs,
                            "Converted from TFLite (%s form)" % self.form)

    def op_DEQUANTIZE(self, op):
        source = self.consts.get(op.inputs[0])
        if source is None or source.dtype != np.float16:
            raise UnsupportedModel("DEQUANTIZE of anything but a float16 constant")
        self.consts[op.outputs[0]] = source.astype(np.float32)

    def _conv(self, op, weight_oihw, group):
        x_index, _, bias_index = (op.inputs + [-1])[:3]
        o = op.options
        _, in_h, in_w, _ = self.shape(x_index)
        kh, kw = weight_oihw.shape[2:]
        pads = self._pads(o, in_h, in_w, kh, kw)
        name = self.tname(op.outputs[0])
        inputs = [self.nchw(x_index), self.g.const(name + "/weight", weight_oihw)]
        inputs += self._bias(bias_index, name)
        self.emit("Conv", inputs, op.outputs[0], "NCHW", kernel_shape=[kh, kw],
                  strides=[o["stride_h"], o["stride_w"]], pads=pads,
                  dilations=[o.get("dilation_h", 1), o.get("dilation_w", 1)], group=group)
        self.activation(op.outputs[0], o["activation"])

    def _bias(self, bias_index, name):
        if bias_index < 0:
            return []
        return [self.g.const(name + "/bias", self.const(bias_index).astype(np.float32))]

    def _pads(self, o, in_h, in_w, kh, kw):
        if o["padding"] == "VALID":
            return [0, 0, 0, 0]
        top, bottom = _same_pads(in_h, kh, o["stride_h"], o.get("dilation_h", 1))
        left, right = _same_pads(in_w, kw, o["stride_w"], o.get("dilation_w", 1))
        return [top, left, bottom, right]

    def op_CONV_2D(self, op):
        weight = self.const(op.inputs[1]).astype(np.float32)  # O, H, W, I
        x_name, layout = self.values[op.inputs[0]]
        if self.form == "fast" and layout == "plain" and op.options.get("dilation_w", 1) == 1:
            self._conv_on_nhwc(op, x_name, weight)
        else:
            self._conv(op, weight.transpose(0, 3, 1, 2), group=1)

    def _conv_on_nhwc(self, op, x_name, weight):
        """A convolution straight on an NHWC tensor, saving the transpose to NCHW.

        Seen as one channel of H rows by W*C columns, the NHWC tensor holds each kernel window
        as KH runs of KW*C neighbouring values; a stride of C times the column stride and a
        [O, 1, KH, KW*C] weight then compute exactly the original convolution.
        """
        x_index, _, bias_index = (op.inputs + [-1])[:3]
        o = op.options
        n, in_h, in_w, channels = self.shape(x_index)
        out_channels, kh, kw, _ = weight.shape
        top, left, bottom, right = self._pads(o, in_h, in_w, kh, kw)
        name = self.tname(op.outputs[0])
        rows = self.g.op("Reshape", [x_name, self.g.int64s(name + "/rows_shape",
                                                          [n, 1, in_h, in_w * channels])],
                         name + "/rows")
        inputs = [rows, self.g.const(name + "/weight",
                                     weight.reshape(out_channels, 1, kh, kw * channels))]
        inputs += self._bias(bias_index, name)
        self.emit("Conv", inputs, op.outputs[0], "NCHW", kernel_shape=[kh, kw * channels],
                  strides=[o["stride_h"], o["stride_w"] * channels],
                  pads=[top, left * channels, bottom, right * channels],
                  dilations=[o.get("dilation_h", 1), 1])
        self.activation(op.outputs[0], o["activation"])

    def op_DEPTHWISE_CONV_2D(self, op):
        weight = self.const(op.inputs[1]).astype(np.float32)  # 1, H, W, C * multiplier
        in_channels = self.shape(op.inputs[0])[3]
        self._conv(op, weight.transpose(3, 0, 1, 2), group=in_channels)

    def op_MAX_POOL_2D(self, op):
        o = op.options
        _, in_h, in_w, _ = self.shape(op.inputs[0])
        self.emit("MaxPool", [self.nchw(op.inputs[0])], op.outputs[0], "NCHW",
                  kernel_shape=[o["filter_h"], o["filter_w"]],
                  strides=[o["stride_h"], o["stride_w"]],
                  pads=self._pads(o, in_h, in_w, o["filter_h"], o["filter_w"]))
        self.activation(op.outputs[0], o["activation"])

    def _operand(self, index, out_rank4, base):
        """An elementwise operand in the layout of the result."""
        if index in self.consts:
            value = self.consts[index].astype(np.float32)
            if out_rank4:
                value = value.reshape((1,) * (4 - value.ndim) + value.shape).transpose(0, 3, 1, 2)
            return self.g.const(base, value)
        if out_rank4 and len(self.shape(index)) == 4:
            return self.nchw(index)
        if out_rank4:
            raise UnsupportedModel("broadcast of a lower-rank activation onto a feature map")
        return self.nhwc(index)

    def _elementwise(self, op, op_type):
        out = op.outputs[0]
        rank4 = len(self.shape(out)) == 4
        name = self.tname(out)
        inputs = [self._operand(i, rank4, "%s/operand%d" % (name, k))
                  for k, i in enumerate(op.inputs)]
        self.emit(op_type, inputs, out, "NCHW" if rank4 else "plain")
        self.activation(out, op.options["activation"])

    def op_ADD(self, op):
        self._elementwise(op, "Add")

    def op_MUL(self, op):
        self._elementwise(op, "Mul")

    def op_PRELU(self, op):
        x_index, alpha_index = op.inputs
        out = op.outputs[0]
        name = self.tname(out)
        alpha = self.const(alpha_index).astype(np.float32)
        if len(self.shape(out)) != 4:
            self.emit("PRelu", [self.nhwc(x_index), self.g.const(name + "/slope", alpha)],
                      out, "plain")
            return
        channels = self.shape(out)[3]
        alpha4 = alpha.reshape((1,) * (4 - alpha.ndim) + alpha.shape).transpose(0, 3, 1, 2)
        x = self.nchw(x_index)
        per_channel = alpha4.shape[2:] == (1, 1)
        if self.form == "prelu" or not per_channel:
            self.emit("PRelu", [x, self.g.const(name + "/slope", alpha4)], out, "NCHW")
            return
        # PRelu(y) = y + (a - 1) min(y, 0) = y + s Relu(-|1 - a| y) with s = sign(1 - a): two
        # 1x1 depthwise convolutions, which ONNX Runtime runs in its blocked layout with the Relu
        # and the Add fused into them (PRelu itself would need layout reorders around it).
        gap = (1.0 - np.broadcast_to(alpha4, (1, channels, 1, 1))).reshape(channels, 1, 1, 1)
        sign = np.where(gap < 0, -1.0, 1.0).astype(np.float32)
        scaled = self.g.op("Conv", [x, self.g.const(name + "/neg_gap", -np.abs(gap))],
                           name + "/scaled", kernel_shape=[1, 1], group=channels)
        negative = self.g.op("Relu", [scaled], name + "/negative_part")
        signed = self.g.op("Conv", [negative, self.g.const(name + "/sign", sign)],
                           name + "/signed", kernel_shape=[1, 1], group=channels)
        self.emit("Add", [signed, x], out, "NCHW")

    def op_PAD(self, op):
        x_index, pads_index = op.inputs[:2]
        out = op.outputs[0]
        name = self.tname(out)
        pads = self.const(pads_index).astype(np.int64)  # rank x (before, after)
        if len(self.shape(out)) != 4:
            onnx_pads = self.g.int64s(name + "/pads", np.concatenate([pads[:, 0], pads[:, 1]]))
            self.emit("Pad", [self.nhwc(x_index), onnx_pads], out, "plain")
            return
        pads = pads[[0, 3, 1, 2]]
        channels_only = not pads[[0, 2, 3]].any()
        if self.form == "fast" and channels_only:
            # A 1x1 convolution with an [I; 0] weight keeps the blocked layout; Pad would not.
            c_in = self.shape(x_index)[3]
            c_out = self.shape(out)[3]
            weight = np.zeros((c_out, c_in, 1, 1), np.float32)
            weight[pads[1, 0] + np.arange(c_in), np.arange(c_in), 0, 0] = 1.0
            self.emit("Conv", [self.nchw(x_index), self.g.const(name + "/weight", weight)],
                      out, "NCHW", kernel_shape=[1, 1])
            return
        self.emit("Pad", [self.nchw(x_index),
                          self.g.int64s(name + "/pads", np.concatenate([pads[:, 0], pads[:, 1]]))],
                  out, "NCHW")

    def op_RESHAPE(self, op):
        x_index = op.inputs[0]
        out = op.outputs[0]
        name = self.tname(out)
        target = self.g.int64s(name + "/shape", self.shape(out))
        if x_index in self.consts:
            self.consts[out] = self.consts[x_index].reshape(self.shape(out))
            return
        source, layout = self.values[x_index]
        if layout == "NCHW" and not _layouts_share_order(self.shape(x_index)):
            source = self.nhwc(x_index)
        self.emit("Reshape", [source, target], out, "plain")

    def op_STRIDED_SLICE(self, op):
        x_index, begin_i, end_i, strides_i = op.inputs
        out = op.outputs[0]
        name = self.tname(out)
        o = op.options
        if o["ellipsis_mask"] or o["new_axis_mask"] or o.get("offset"):
            raise UnsupportedModel("STRIDED_SLICE with ellipsis, new axes or offsets")
        shape = self.shape(x_index)
        begin = [int(v) for v in self.const(begin_i)]
        end = [int(v) for v in self.const(end_i)]
        steps = [int(v) for v in self.const(strides_i)]
        big = np.iinfo(np.int64).max
        for axis in range(len(shape)):
            if o["begin_mask"] >> axis & 1:
                begin[axis] = 0 if steps[axis] > 0 else big
            if o["end_mask"] >> axis & 1:
                end[axis] = big if steps[axis] > 0 else -big
        identity = not o["shrink_axis_mask"] and all(
            b == 0 and s == 1 and e >= d for b, e, s, d in zip(begin, end, steps, shape))
        if identity:
            if out in self.output_set:
                self.nhwc(x_index, output=name)
                self.values[out] = (name, "plain")
            else:
                self.values[out] = (self.nhwc(x_index), "plain")
            return
        sliced = self.g.op("Slice", [self.nhwc(x_index), self.g.int64s(name + "/starts", begin),
                                     self.g.int64s(name + "/ends", end),
                                     self.g.int64s(name + "/axes", range(len(shape))),
                                     self.g.int64s(name + "/steps", steps)], name + "/slice")
        target = self.g.int64s(name + "/shape", self.shape(out))
        self.emit("Reshape", [sliced, target], out, "plain")

    def op_Landmarks2TransformMatrix(self, op):
        (landmarks,) = op.inputs
        name = self.tname(op.outputs[0])
        result = custom_ops.landmarks_to_transform_matrix(
            self.g, self.nhwc(landmarks), self.shape(landmarks), op.options, name)
        self.emit("Reshape", [result, self.g.int64s(name + "/shape", [1, 4, 4])],
                  op.outputs[0], "plain")

    def op_TransformTensorBilinear(self, op):
        data, matrix = op.inputs
        out = op.outputs[0]
        name = self.tname(out)
        _, out_h, out_w, channels = self.shape(out)
        _, in_h, in_w, _ = self.shape(data)
        sampled = custom_ops.transform_tensor_bilinear(
            self.g, self.nchw(data), (in_h, in_w), self.nhwc(matrix), (out_h, out_w), name)
        if self.form == "prelu":
            self.emit("Identity", [sampled], out, "NCHW")
            return
        # An identity 1x1 convolution takes the sampled maps into the blocked layout once; the
        # branch's first convolution and its residual Add then both read them there.
        self.emit("Conv", [sampled, self.g.const(name + "/identity", np.ones((channels, 1, 1, 1),
                                                                            np.float32))],
                  out, "NCHW", kernel_shape=[1, 1], group=channels)

    def op_TransformLandmarks(self, op):
        landmarks, matrix = op.inputs
        out = op.outputs[0]
        self.values[out] = (custom_ops.transform_landmarks(
            self.g, self.nhwc(landmarks), self.shape(landmarks), self.nhwc(matrix),
            self.tname(out), output=self.tname(out) if out in self.output_set else None), "plain")


def convert(model, form="fast"):
    return Lowering(model, form).run()
