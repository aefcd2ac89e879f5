#!/usr/bin/env python3
"""Converts the MoveNet single-pose TensorFlow.js graph model into ONNX for OpenCV's DNN module.

Only the network itself is converted: the image normalisation, the backbone and the four heads.
The ONNX model takes a float NCHW RGB image (values 0-255) and gives four NCHW outputs:
  heatmaps  [1, 17, H, W]  keypoint heatmaps after the sigmoid
  centers   [1, 1, H, W]   person-centre heatmap after the sigmoid, weighted towards the image centre
  regress   [1, 34, H, W]  keypoint offsets from the centre, (y, x) pairs in heatmap cells
  offsets   [1, 34, H, W]  sub-cell keypoint offsets, (y, x) pairs
The decoding that follows the heads (arg-max, gather, distance weighting) runs in C++; the sizes
and the one constant it needs from the graph go into OUTPUT.json beside the model (and into the
model's metadata).

OpenCV 4.6 reads only the attribute form of Clip, so Relu6 becomes Clip with min/max attributes.

Usage: movenet_to_onnx.py MODEL.json OUTPUT.onnx
"""
import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

PREFIX = "StatefulPartitionedCall/"
OUTPUTS = {  # public name: (graph node, channels)
    "heatmaps": ("Sigmoid", 17),
    "centers": ("truediv_2", 1),
    "regress": ("kpt_regress_0/conv2d_6/BiasAdd", 34),
    "offsets": ("kpt_offset_0/conv2d_7/BiasAdd", 34),
}
# Nodes between the int32 NHWC placeholder and the normalisation: they only cast and reshape.
PASS_THROUGH = {"Cast", "Unpack", "ExpandDims", "Squeeze", "Identity"}


def short(name):
    name = name.split(":")[0]
    return name[len(PREFIX):] if name.startswith(PREFIX) else name


def decode_text(attr):
    return base64.b64decode(attr["s"]).decode()


def load_weights(model_path, manifest):
    folder = os.path.dirname(model_path)
    weights = {}
    for group in manifest:
        blob = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        offset = 0
        for spec in group["weights"]:
            shape = [int(d) for d in spec["shape"]]
            count = int(np.prod(shape)) if shape else 1
            quant = spec.get("quantization")
            if quant and quant["dtype"] == "float16":
                data = np.frombuffer(blob, np.float16, count, offset).astype(np.float32)
                offset += count * 2
            elif quant and quant["dtype"] == "uint8":
                raw = np.frombuffer(blob, np.uint8, count, offset)
                data = raw.astype(np.float32) * quant["scale"] + quant["min"]
                offset += count
            elif spec["dtype"] == "int32":
                data = np.frombuffer(blob, np.int32, count, offset)
                offset += count * 4
            elif spec["dtype"] == "float32":
                data = np.frombuffer(blob, np.float32, count, offset)
                offset += count * 4
            else:
                raise SystemExit("unsupported weight type %s of %s" % (spec["dtype"], spec["name"]))
            weights[short(spec["name"])] = data.reshape(shape)
    return weights


class Converter:
    def __init__(self, graph, weights, input_size):
        self.nodes = {short(n["name"]): n for n in graph["node"]}
        self.weights = weights
        self.onnx_nodes = []
        self.initializers = []
        self.converted = {}
        self.spatial = {}
        self.input_size = input_size

    def constant(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def to_nchw_constant(self, name, array):
        array = np.asarray(array, np.float32)
        if array.ndim == 4:
            array = array.transpose(0, 3, 1, 2)
        elif array.ndim == 3:
            array = array.transpose(2, 0, 1)[np.newaxis]
        return self.constant(name + "/nchw", array)

    def is_constant(self, name):
        return self.nodes[name]["op"] == "Const"

    def same_pads(self, size, kernel, stride):
        out = -(-size // stride)
        total = max((out - 1) * stride + kernel - size, 0)
        return out, [total // 2, total // 2, total - total // 2, total - total // 2]

    def convert(self, name):
        if name in self.converted:
            return self.converted[name]
        node = self.nodes[name]
        op = node["op"]
        inputs = [short(i) for i in node.get("input", [])]
        attr = node.get("attr", {})
        if op == "Placeholder":
            self.spatial["input"] = self.input_size
            result = "input"
        elif op in PASS_THROUGH:
            result = self.convert(inputs[0])
            self.spatial[result] = self.spatial[result]
        elif op in ("_FusedConv2D", "FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            result = self.convolution(name, op, inputs, attr)
        elif op in ("AddV2", "Sub", "Mul"):
            result = self.elementwise(name, op, inputs)
        elif op == "Sigmoid":
            source = self.convert(inputs[0])
            self.onnx_nodes.append(helper.make_node("Sigmoid", [source], [name]))
            self.spatial[name] = self.spatial[source]
            result = name
        elif op == "ResizeBilinear":
            if attr.get("align_corners", {}).get("b") or not attr.get("half_pixel_centers", {}).get("b"):
                raise SystemExit("unsupported resize mode at " + name)
            source = self.convert(inputs[0])
            size = [int(v) for v in self.weights[inputs[1]]]
            factor = size[0] // self.spatial[source]
            roi = self.constant(name + "/roi", np.array([], np.float32))
            scales = self.constant(name + "/scales", np.array([1, 1, factor, factor], np.float32))
            self.onnx_nodes.append(helper.make_node(
                "Resize", [source, roi, scales], [name], mode="linear",
                coordinate_transformation_mode="half_pixel"))
            self.spatial[name] = size[0]
            result = name
        else:
            raise SystemExit("unsupported operation %s at %s" % (op, name))
        self.converted[name] = result
        return result

    def convolution(self, name, op, inputs, attr):
        source = self.convert(inputs[0])
        kernel = self.weights[inputs[1]]
        kh, kw = kernel.shape[0], kernel.shape[1]
        if op == "_FusedConv2D":
            weights = kernel.transpose(3, 2, 0, 1)  # HWIO -> OIHW
            group = 1
        else:
            weights = kernel.transpose(2, 3, 0, 1)  # HW C M -> C M H W, one filter per channel
            weights = weights.reshape(-1, 1, kh, kw)
            group = kernel.shape[2]
        stride = int(attr["strides"]["list"]["i"][1])
        padding = decode_text(attr["padding"])
        size = self.spatial[source]
        if padding == "SAME":
            out, pads = self.same_pads(size, kh, stride)
        elif padding == "VALID":
            out, pads = (size - kh) // stride + 1, [0, 0, 0, 0]
        else:
            raise SystemExit("unsupported padding %s at %s" % (padding, name))
        fused = [base64.b64decode(s).decode() for s in attr.get("fused_ops", {}).get("list", {}).get("s", [])]
        conv_inputs = [source, self.constant(name + "/W", weights.astype(np.float32))]
        if "BiasAdd" in fused or (op != "DepthwiseConv2dNative" and len(inputs) > 2):
            conv_inputs.append(self.constant(name + "/B", self.weights[inputs[2]].astype(np.float32)))
        activation = [f for f in fused if f in ("Relu", "Relu6")]
        conv_out = name + "/conv" if activation else name
        self.onnx_nodes.append(helper.make_node(
            "Conv", conv_inputs, [conv_out], kernel_shape=[kh, kw], strides=[stride, stride],
            pads=pads, group=group, dilations=[1, 1]))
        if activation == ["Relu"]:
            self.onnx_nodes.append(helper.make_node("Relu", [conv_out], [name]))
        elif activation == ["Relu6"]:
            self.onnx_nodes.append(helper.make_node("Clip", [conv_out], [name], min=0.0, max=6.0))
        unknown = [f for f in fused if f not in ("BiasAdd", "Relu", "Relu6")]
        if unknown:
            raise SystemExit("unsupported fused operations %s at %s" % (unknown, name))
        self.spatial[name] = out
        return name

    def elementwise(self, name, op, inputs):
        onnx_op = {"AddV2": "Add", "Sub": "Sub", "Mul": "Mul"}[op]
        operands = []
        size = None
        for i in inputs:
            if self.is_constant(i):
                operands.append(self.to_nchw_constant(name + "/" + i, self.weights[i]))
            else:
                operands.append(self.convert(i))
                size = self.spatial[operands[-1]]
        self.onnx_nodes.append(helper.make_node(onnx_op, operands, [name]))
        self.spatial[name] = size
        return name


def scalar(weights, nodes, name):
    """The constant operand of a binary node of the decoding tail."""
    for i in nodes[name].get("input", []):
        i = short(i)
        if nodes[i]["op"] == "Const":
            return float(np.asarray(weights[i]).reshape(-1)[0])
    raise SystemExit("no constant operand at " + name)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    model_path, output_path = sys.argv[1], sys.argv[2]
    model = json.load(open(model_path))
    weights = load_weights(model_path, model["weightsManifest"])
    graph = model["modelTopology"]
    placeholder = next(n for n in graph["node"] if n["op"] == "Placeholder")
    dims = [int(d["size"]) for d in placeholder["attr"]["shape"]["shape"]["dim"]]
    input_size = dims[1]

    converter = Converter(graph, weights, input_size)
    outputs = []
    for public_name, (node_name, channels) in OUTPUTS.items():
        result = converter.convert(node_name)
        size = converter.spatial[result]
        converter.onnx_nodes.append(helper.make_node("Identity", [result], [public_name]))
        outputs.append(helper.make_tensor_value_info(public_name, TensorProto.FLOAT, [1, channels, size, size]))

    onnx_graph = helper.make_graph(
        converter.onnx_nodes, "movenet",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, input_size, input_size])],
        outputs, converter.initializers)
    onnx_model = helper.make_model(onnx_graph, opset_imports=[helper.make_opsetid("", 11)],
                                   producer_name="korvane-movenet-converter")
    metadata = {
        "input_size": str(input_size),
        "heatmap_size": str(converter.spatial[converter.converted[OUTPUTS["heatmaps"][0]]]),
        "distance_epsilon": repr(scalar(weights, converter.nodes, "add_5")),
    }
    for key, value in metadata.items():
        entry = onnx_model.metadata_props.add()
        entry.key, entry.value = key, value
    temporary = output_path + ".partial"
    onnx.save(onnx_model, temporary)
    os.replace(temporary, output_path)
    sidecar = os.path.splitext(output_path)[0] + ".json"
    with open(sidecar + ".partial", "w") as out:
        json.dump({"inputSize": int(metadata["input_size"]), "heatmapSize": int(metadata["heatmap_size"]),
                   "distanceEpsilon": float(metadata["distance_epsilon"])}, out)
    os.replace(sidecar + ".partial", sidecar)
    print("movenet_to_onnx: wrote %s (%d nodes, %s)" % (output_path, len(converter.onnx_nodes), metadata))


if __name__ == "__main__":
    main()
