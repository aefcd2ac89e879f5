#!/usr/bin/env python3
"""Writes the avatar screens' two vector animations as Lottie JSON (no text layers, so rlottie
draws them without fonts):

- lottieCountDown.json: ten seconds at 30 fps: a white ring that empties clockwise and the
  seconds left (10 ... 1) as seven-segment digits, one number a second. The camera screen plays
  it from progress 0 for a ten-second timer and from 0.5 for five seconds.
- lottieDownloadingAvatar.json: a one-second loop: three dots that rise in turn over a tray.

Usage: tools/assets/avatar_screens/lottie.py [resources/animations]
"""
import json
import os
import sys

FPS = 30
WHITE = [1, 1, 1, 1]
ACCENT = [0.43, 0.36, 1.0, 1]

# Segments of a digit in a 60 x 100 box: (x, y, width, height) of each bar.
SEGMENTS = {
    "a": (8, 0, 44, 10), "b": (50, 8, 10, 40), "c": (50, 52, 10, 40), "d": (8, 90, 44, 10),
    "e": (0, 52, 10, 40), "f": (0, 8, 10, 40), "g": (8, 45, 44, 10),
}
DIGITS = {
    0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc", 5: "afgcd", 6: "afgedc",
    7: "abc", 8: "abcdefg", 9: "abcfgd",
}


def static(value):
    return {"a": 0, "k": value}


def hold_keys(values_by_frame):
    """Hold keyframes: [(frame, value), ...]."""
    keys = [{"t": frame, "s": [value], "h": 1} for frame, value in values_by_frame]
    return {"a": 1, "k": keys}


def transform(position=(0, 0), opacity=None):
    """A layer's transform (3D vectors)."""
    return {"o": opacity or static(100), "r": static(0), "p": static([*position, 0]),
            "a": static([0, 0, 0]), "s": static([100, 100, 100])}


def group_transform(opacity=None):
    """A shape group's transform (2D vectors)."""
    return {"ty": "tr", "o": opacity or static(100), "r": static(0), "p": static([0, 0]),
            "a": static([0, 0]), "s": static([100, 100])}


def rect_group(x, y, w, h, color, opacity=None):
    return {"ty": "gr", "it": [
        {"ty": "rc", "d": 1, "p": static([x + w / 2, y + h / 2]), "s": static([w, h]),
         "r": static(3)},
        {"ty": "fl", "c": static(color), "o": static(100), "r": 1},
        group_transform(opacity),
    ]}


def layer(index, name, shapes, frames, position=(0, 0)):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": transform(position),
            "ao": 0, "shapes": shapes, "ip": 0, "op": frames, "st": 0, "bm": 0}


def countdown():
    frames = 10 * FPS
    size = 256
    ring = {"ty": "gr", "it": [
        {"ty": "el", "d": 1, "p": static([0, 0]), "s": static([200, 200])},
        {"ty": "st", "c": static(WHITE), "o": static(100), "w": static(10), "lc": 2, "lj": 2},
        {"ty": "tm", "s": static(0), "e": {"a": 1, "k": [
            {"t": 0, "s": [100], "i": {"x": [1], "y": [1]}, "o": {"x": [0], "y": [0]}},
            {"t": frames, "s": [0]}]}, "o": static(0), "m": 1},
        group_transform(),
    ]}
    layers = [layer(1, "ring", [ring], frames, (size / 2, size / 2))]
    # Two digit places; the tens place shows only for 10.
    index = 2
    for place, offset in (("tens", -36), ("units", 36)):
        shapes = []
        for segment, (x, y, w, h) in SEGMENTS.items():
            keys = []
            for second in range(10):
                number = 10 - second
                digit = number // 10 if place == "tens" else number % 10
                shown = (place == "units" or number >= 10) and segment in DIGITS[digit]
                keys.append((second * FPS, 100 if shown else 0))
            shapes.append(rect_group(x - 30, y - 50, w, h, WHITE, hold_keys(keys)))
        digits = layer(index, place, shapes, frames, (size / 2 + offset, size / 2))
        if place == "units":  # centred once the tens place has gone
            digits["ks"]["p"] = hold_keys([(0, [size / 2 + offset, size / 2, 0]),
                                           (FPS, [size / 2, size / 2, 0])])
            for key in digits["ks"]["p"]["k"]:
                key["s"] = key["s"][0]
        layers.append(digits)
        index += 1
    return {"v": "5.7.0", "fr": FPS, "ip": 0, "op": frames, "w": size, "h": size,
            "nm": "lottieCountDown", "ddd": 0, "assets": [], "layers": layers}


def downloading():
    frames = FPS
    size = 48
    shapes = [rect_group(6, 36, 36, 6, WHITE)]
    layers = [layer(1, "tray", shapes, frames)]
    for i in range(3):
        start = i * 6
        dot = {"ty": "gr", "it": [
            {"ty": "el", "d": 1, "p": static([0, 0]), "s": static([8, 8])},
            {"ty": "fl", "c": static(ACCENT), "o": static(100), "r": 1},
            group_transform(),
        ]}
        moving = layer(2 + i, f"dot{i}", [dot], frames)
        ease = {"i": {"x": [0.5], "y": [1]}, "o": {"x": [0.5], "y": [0]}}
        moving["ks"]["p"] = {"a": 1, "k": [
            {"t": 0, "s": [12 + 12 * i, 28, 0], **ease},
            {"t": start + 6, "s": [12 + 12 * i, 28, 0], **ease},
            {"t": start + 12, "s": [12 + 12 * i, 14, 0], **ease},
            {"t": start + 18, "s": [12 + 12 * i, 28, 0], **ease},
            {"t": frames, "s": [12 + 12 * i, 28, 0]}]}
        layers.append(moving)
    return {"v": "5.7.0", "fr": FPS, "ip": 0, "op": frames, "w": size, "h": size,
            "nm": "lottieDownloadingAvatar", "ddd": 0, "assets": [], "layers": layers}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "resources", "animations")
    os.makedirs(folder, exist_ok=True)
    for name, animation in (("lottieCountDown", countdown()),
                            ("lottieDownloadingAvatar", downloading())):
        path = os.path.join(folder, name + ".json")
        with open(path, "w") as out:
            json.dump(animation, out, separators=(",", ":"))
            out.write("\n")
        print("wrote", os.path.normpath(path))


if __name__ == "__main__":
    main()
