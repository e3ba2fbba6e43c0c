"""Reads a TFLite model (FlatBuffers, schema version 3) into plain Python objects.

Only the parts of the schema that a single-subgraph inference model uses are read: tensors with
their constant data, operators with their builtin options, and custom operators with their
FlexBuffer options. Reading the tables directly keeps the tool free of generated code.
"""

import struct

import numpy as np
from flatbuffers import flexbuffers

# BuiltinOperator codes (schema.fbs) of the operators this reader knows by name.
BUILTIN_NAMES = {
    0: "ADD", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D", 6: "DEQUANTIZE", 17: "MAX_POOL_2D",
    18: "MUL", 22: "RESHAPE", 32: "CUSTOM", 34: "PAD", 45: "STRIDED_SLICE", 54: "PRELU",
}

# TensorType codes to numpy element types.
TENSOR_TYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64, 9: np.int8}

PADDING = {0: "SAME", 1: "VALID"}
ACTIVATION = {0: "NONE", 1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6", 4: "TANH"}

# Options table layouts: (field name, slot, kind, default). Kinds: b byte, i int32, I int vector.
_OPTION_FIELDS = {
    "CONV_2D": [("padding", 0, "b", 0), ("stride_w", 1, "i", 1), ("stride_h", 2, "i", 1),
                ("activation", 3, "b", 0), ("dilation_w", 4, "i", 1), ("dilation_h", 5, "i", 1)],
    "DEPTHWISE_CONV_2D": [("padding", 0, "b", 0), ("stride_w", 1, "i", 1),
                          ("stride_h", 2, "i", 1), ("depth_multiplier", 3, "i", 1),
                          ("activation", 4, "b", 0), ("dilation_w", 5, "i", 1),
                          ("dilation_h", 6, "i", 1)],
    "MAX_POOL_2D": [("padding", 0, "b", 0), ("stride_w", 1, "i", 1), ("stride_h", 2, "i", 1),
                    ("filter_w", 3, "i", 1), ("filter_h", 4, "i", 1), ("activation", 5, "b", 0)],
    "ADD": [("activation", 0, "b", 0)],
    "MUL": [("activation", 0, "b", 0)],
    "RESHAPE": [("new_shape", 0, "I", None)],
    "STRIDED_SLICE": [("begin_mask", 0, "i", 0), ("end_mask", 1, "i", 0),
                      ("ellipsis_mask", 2, "i", 0), ("new_axis_mask", 3, "i", 0),
                      ("shrink_axis_mask", 4, "i", 0), ("offset", 5, "b", 0)],
}


class _Table:
    """One FlatBuffers table: field access by slot number."""

    def __init__(self, buf, pos):
        self.buf = buf
        self.pos = pos
        vtable = pos - struct.unpack_from("<i", buf, pos)[0]
        self._vtable = vtable
        self._vtable_size = struct.unpack_from("<H", buf, vtable)[0]

    def _field(self, slot):
        entry = 4 + 2 * slot
        if entry >= self._vtable_size:
            return 0
        return struct.unpack_from("<H", self.buf, self._vtable + entry)[0]

    def has(self, slot):
        return self._field(slot) != 0

    def scalar(self, slot, fmt, default):
        off = self._field(slot)
        return struct.unpack_from("<" + fmt, self.buf, self.pos + off)[0] if off else default

    def _indirect(self, slot):
        off = self._field(slot)
        if not off:
            return None
        at = self.pos + off
        return at + struct.unpack_from("<I", self.buf, at)[0]

    def table(self, slot):
        at = self._indirect(slot)
        return None if at is None else _Table(self.buf, at)

    def _vector(self, slot):
        at = self._indirect(slot)
        if at is None:
            return None, 0
        return at + 4, struct.unpack_from("<I", self.buf, at)[0]

    def tables(self, slot):
        start, count = self._vector(slot)
        offsets = (start + 4 * i for i in range(count))
        return [_Table(self.buf, at + struct.unpack_from("<I", self.buf, at)[0]) for at in offsets]

    def array(self, slot, dtype):
        start, count = self._vector(slot)
        if start is None:
            return None
        return np.frombuffer(self.buf, dtype=dtype, count=count, offset=start)

    def string(self, slot):
        data = self.array(slot, np.uint8)
        return None if data is None else data.tobytes().decode("utf-8")


class Tensor:
    def __init__(self, index, name, shape, dtype, data):
        self.index = index
        self.name = name
        self.shape = tuple(shape)
        self.dtype = dtype
        self.data = data  # numpy array for constants, None for activations

    def __repr__(self):
        return "Tensor(%d %r %s %s%s)" % (self.index, self.name, self.shape, self.dtype.__name__,
                                          " const" if self.data is not None else "")


class Operator:
    def __init__(self, index, kind, inputs, outputs, options):
        self.index = index
        self.kind = kind  # builtin name, or the custom operator's name
        self.inputs = inputs  # tensor indices; -1 marks an omitted optional input
        self.outputs = outputs
        self.options = options

    def __repr__(self):
        return "Operator(%d %s in=%s out=%s)" % (self.index, self.kind, self.inputs, self.outputs)


class Model:
    def __init__(self, tensors, operators, inputs, outputs):
        self.tensors = tensors
        self.operators = operators
        self.inputs = inputs
        self.outputs = outputs


def _read_options(kind, op_table):
    options_table = op_table.table(4)
    fields = _OPTION_FIELDS.get(kind, [])
    options = {}
    for name, slot, fmt, default in fields:
        if options_table is None:
            options[name] = default
        elif fmt == "I":
            values = options_table.array(slot, np.int32)
            options[name] = None if values is None else [int(v) for v in values]
        else:
            options[name] = options_table.scalar(slot, fmt, default)
    if "padding" in options:
        options["padding"] = PADDING[options["padding"]]
    if "activation" in options:
        options["activation"] = ACTIVATION[options["activation"]]
    return options


def load(path):
    with open(path, "rb") as f:
        buf = f.read()
    if len(buf) < 8 or buf[4:8] != b"TFL3":
        raise ValueError("%s is not a TFLite schema-3 model" % path)
    model = _Table(buf, struct.unpack_from("<I", buf, 0)[0])
    opcodes = []
    for code in model.tables(1):
        builtin = max(code.scalar(0, "b", 0), code.scalar(3, "i", 0))
        if builtin == 32:
            opcodes.append(code.string(1))
        elif builtin in BUILTIN_NAMES:
            opcodes.append(BUILTIN_NAMES[builtin])
        else:
            opcodes.append("BUILTIN_%d" % builtin)
    buffers = model.tables(4)
    subgraphs = model.tables(2)
    if len(subgraphs) != 1:
        raise ValueError("expected one subgraph, found %d" % len(subgraphs))
    graph = subgraphs[0]

    tensors = []
    for index, t in enumerate(graph.tables(0)):
        type_code = t.scalar(1, "b", 0)
        if type_code not in TENSOR_TYPES:
            raise ValueError("tensor %d has unsupported type %d" % (index, type_code))
        dtype = TENSOR_TYPES[type_code]
        shape_array = t.array(0, np.int32)
        shape = [] if shape_array is None else [int(d) for d in shape_array]
        raw = buffers[t.scalar(2, "I", 0)].array(0, np.uint8)
        data = None
        if raw is not None and raw.size:
            data = np.frombuffer(raw.tobytes(), dtype=dtype).reshape(shape).copy()
        tensors.append(Tensor(index, t.string(3), shape, dtype, data))

    operators = []
    for index, op in enumerate(graph.tables(3)):
        kind = opcodes[op.scalar(0, "I", 0)]
        inputs = [int(i) for i in op.array(1, np.int32)]
        outputs = [int(i) for i in op.array(2, np.int32)]
        if kind in _OPTION_FIELDS or kind in BUILTIN_NAMES.values():
            options = _read_options(kind, op)
        else:
            raw = op.array(5, np.uint8)
            options = flexbuffers.Loads(raw.tobytes()) if raw is not None else {}
        operators.append(Operator(index, kind, inputs, outputs, options))

    inputs = [int(i) for i in graph.array(1, np.int32)]
    outputs = [int(i) for i in graph.array(2, np.int32)]
    return Model(tensors, operators, inputs, outputs)
