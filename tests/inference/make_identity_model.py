#!/usr/bin/python3
"""Writes a one-node ONNX model, y = Identity(x), with a float input "x" of any 4-D shape.

The model runner's tests read their image input back through it.
Usage: make_identity_model.py <out.onnx>
"""
import sys

import onnx
from onnx import TensorProto, helper

shape = ["n", "a", "b", "c"]
graph = helper.make_graph(
    [helper.make_node("Identity", ["x"], ["y"])],
    "identity",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, shape)],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, shape)],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 7
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
