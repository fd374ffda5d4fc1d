#!/usr/bin/env python3
"""Writes network_load seeds whose layers meet bottoms of mismatched shapes: each must be refused at load
(or prepare) without reading past a blob. Frame: byte 0 = 1 (text description), bytes 1-4 the description's
length (little-endian), the description, no weights.

Usage: make_shape_mismatch_seeds.py <corpus/network_load directory>
"""
import struct
import sys
from pathlib import Path


def inputs(*blobs):
    text = ""
    for name, dims in blobs:
        text += f'input: "{name}"\n' + "".join(f"input_dim: {d}\n" for d in dims)
    return text


def layer(name, kind, bottoms, tops, params=""):
    b = "".join(f' bottom: "{x}"' for x in bottoms)
    t = "".join(f' top: "{x}"' for x in tops)
    return f'layer {{ name: "{name}" type: "{kind}"{b}{t} {params}}}\n'


SEEDS = {
    # The guide is narrower than the image.
    "bilateral_guide_narrower": inputs(("image", (1, 1, 8, 6)), ("grid", (1, 12, 2, 2)), ("guide", (1, 3, 8, 5)))
    + layer("l", "BilateralSliceApply", ["image", "grid", "guide"], ["y"],
            "bilateral_slice_apply_param { coefficient_len: 12 has_offset: true } "),
    # The grid holds 90 channels, no whole number of 12-coefficient cells.
    "bilateral_grid_partial_cells": inputs(("image", (1, 1, 8, 6)), ("grid", (1, 90, 2, 2)), ("guide", (1, 3, 8, 6)))
    + layer("l", "BilateralSliceApply", ["image", "grid", "guide"], ["y"],
            "bilateral_slice_apply_param { coefficient_len: 12 has_offset: true } "),
    # Seven channels cannot fold into 2 x 2 blocks.
    "pixelshuffle_partial_blocks": inputs(("data", (1, 7, 2, 3)))
    + layer("l", "PixelShuffle", ["data"], ["y"], "pixelshuffle_param { upscale_factor: 2 } "),
    # A negative pad, and a size rule that knows none.
    "interp_negative_pad": inputs(("data", (1, 2, 9, 9)))
    + layer("l", "Interp", ["data"], ["y"], "interp_param { zoom_factor: 2 pad_beg: -1 pad_end: -2 } "),
    # Element-wise sum of maps of different heights.
    "eltwise_heights": inputs(("a", (1, 2, 4, 4)), ("b", (1, 2, 3, 4)))
    + layer("l", "Eltwise", ["a", "b"], ["y"], "eltwise_param { operation: SUM } "),
    # Concatenated channels whose maps have different widths.
    "concat_widths": inputs(("a", (1, 2, 4, 4)), ("b", (1, 3, 4, 5)))
    + layer("l", "Concat", ["a", "b"], ["y"]),
    # A proposal head whose box-delta map is smaller than its score map asks for (4A = 12 channels, 3 given),
    # then both maps joined channel-wise: the join must refuse the smaller grid.
    "proposal_delta_map_smaller": inputs(("data", (1, 1, 16, 16)))
    + layer("score", "Convolution", ["data"], ["score"],
            "convolution_param { num_output: 3 kernel_size: 1 bias_term: false } ")
    + layer("bbox", "Convolution", ["data"], ["bbox"],
            "convolution_param { num_output: 3 kernel_size: 2 stride: 2 bias_term: false } ")
    + layer("join", "Concat", ["score", "bbox"], ["maps"]),
    # Scale by a blob of another shape.
    "scale_second_bottom": inputs(("a", (1, 2, 4, 4)), ("b", (1, 3, 1, 1)))
    + layer("l", "Scale", ["a", "b"], ["y"], "scale_param { axis: 1 } "),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    for name, text in SEEDS.items():
        data = text.encode()
        (out / f"text_mismatch_{name}").write_bytes(b"\x01" + struct.pack("<I", len(data)) + data)


if __name__ == "__main__":
    main()
