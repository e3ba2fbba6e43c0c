#!/usr/bin/python3
"""Removes weights from an ONNX graph's input list.

Models exported with ONNX IR 4 list every initializer also as a graph input. ONNX Runtime then
treats each weight as an input the caller may override, so it folds no constants and fuses
nothing around them (the detector runs about three times slower). Dropping those names from the
inputs leaves the weights as constants and the network's results as they were.

Usage: strip_initializer_inputs.py <in.onnx> <out.onnx>
"""
import sys

import onnx


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    model = onnx.load(argv[1])
    weights = {init.name for init in model.graph.initializer}
    inputs = [i for i in model.graph.input if i.name not in weights]
    del model.graph.input[:]
    model.graph.input.extend(inputs)
    onnx.checker.check_model(model)
    onnx.save(model, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
