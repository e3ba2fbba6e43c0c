"""A small helper for writing an ONNX graph node by node."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 16


class GraphBuilder:
    def __init__(self):
        self.nodes = []
        self.initializers = {}
        self._values = set()  # ONNX keeps value names and node names apart
        self._node_names = set()
        self._by_content = {}

    @staticmethod
    def _fresh(base, taken):
        name = base
        suffix = 1
        while name in taken:
            name = "%s_%d" % (base, suffix)
            suffix += 1
        taken.add(name)
        return name

    def fresh(self, base):
        """A value name not used before, derived from base."""
        return self._fresh(base, self._values)

    def reserve(self, name):
        """Keeps a graph input or output name from being given to anything else."""
        self._values.add(name)

    def const(self, base, array):
        """Registers array as an initializer and returns its name; equal constants share one."""
        array = np.ascontiguousarray(array)
        key = (array.dtype.str, array.shape, array.tobytes())
        if key not in self._by_content:
            name = self.fresh(base)
            self.initializers[name] = numpy_helper.from_array(array, name)
            self._by_content[key] = name
        return self._by_content[key]

    def int64s(self, base, values):
        return self.const(base, np.asarray(values, dtype=np.int64))

    def floats(self, base, values):
        return self.const(base, np.asarray(values, dtype=np.float32))

    def op(self, op_type, inputs, name, output=None, **attrs):
        """Adds one node with one output and returns the output's name.

        name names the node; the output takes the name output when given (a graph output keeps
        its model name this way), else the node's name.
        """
        node_name = self._fresh(name, self._node_names)
        out = output if output is not None else self.fresh(name)
        self.nodes.append(helper.make_node(op_type, list(inputs), [out], name=node_name, **attrs))
        return out

    def _prune(self, outputs):
        """Drops nodes and initializers that no graph output depends on."""
        needed = set(outputs)
        kept = []
        for node in reversed(self.nodes):
            if any(o in needed for o in node.output):
                kept.append(node)
                needed.update(i for i in node.input if i)
        kept.reverse()
        return kept, [t for n, t in self.initializers.items() if n in needed]

    def model(self, graph_name, inputs, outputs, doc):
        """inputs and outputs: lists of (name, shape) of float32 tensors."""
        nodes, initializers = self._prune([name for name, _ in outputs])
        graph = helper.make_graph(
            nodes, graph_name,
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, list(s)) for n, s in inputs],
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, list(s)) for n, s in outputs],
            initializer=initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="vistrel-tflite2onnx", doc_string=doc)
        model.ir_version = 8
        onnx.checker.check_model(model, full_check=True)
        return model
