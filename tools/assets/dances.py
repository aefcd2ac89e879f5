"""Procedural dances on the "mixamorig:" skeleton.

A dance is a function of the beat position b (beats since the start, float)
that returns a Frame: a hips offset and per-bone rotations, both in armature
axes (X = the character's left, -Y = forward, Z = up), and where each foot
stands.  The feet are reached with IK when the animation is baked.

Rotation signs in armature axes: +X bows an upright bone forward, +Y bends it
to the character's left and lowers the left arm (raises the right one), +Z
turns to the character's left and swings the right arm forward.
"""
import math
from dataclasses import dataclass, field

from mathutils import Quaternion, Vector

import rig_common as rc


@dataclass
class Frame:
    hips: Vector = field(default_factory=lambda: Vector((0.0, 0.0, 0.0)))
    rotations: dict = field(default_factory=dict)  # bone (without prefix) -> Quaternion
    feet: dict = field(default_factory=dict)  # "Left"/"Right" -> offset of the foot from rest


def rot(*steps):
    """Rotation made of (axis letter, degrees) steps, applied in order."""
    q = Quaternion()
    for axis, degrees in steps:
        v = {"x": (1.0, 0.0, 0.0), "y": (0.0, 1.0, 0.0), "z": (0.0, 0.0, 1.0)}[axis]
        q = rc.axis_angle(v, degrees) @ q
    return q


def wave(b, period=1.0, phase=0.0):
    return math.sin(2.0 * math.pi * (b / period + phase))


def pulse(b):
    """1 on every beat, 0 half-way between beats, smooth."""
    return 0.5 + 0.5 * math.cos(2.0 * math.pi * b)


def smoothstep(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3.0 - 2.0 * x)


def blend(a, b, w):
    """Mixes two frames; w = 0 gives a, 1 gives b."""
    out = Frame(hips=a.hips.lerp(b.hips, w))
    for name in set(a.rotations) | set(b.rotations):
        qa = a.rotations.get(name, Quaternion())
        qb = b.rotations.get(name, Quaternion())
        out.rotations[name] = qa.slerp(qb, w)
    for side in set(a.feet) | set(b.feet):
        out.feet[side] = a.feet.get(side, Vector()).lerp(b.feet.get(side, Vector()), w)
    return out


def sections(b, parts, fade=1.0):
    """Plays dance parts one after another, each `length` beats, crossfading over `fade` beats."""
    start = 0.0
    for i, (length, part) in enumerate(parts):
        end = start + length
        if b < end or i == len(parts) - 1:
            frame = part(b)
            if i + 1 < len(parts) and b > end - fade:
                frame = blend(frame, parts[i + 1][1](b), smoothstep((b - (end - fade)) / fade))
            return frame
        start = end
    raise AssertionError("unreachable")


def arms(f, left, right):
    f.rotations["LeftArm"] = left[0]
    f.rotations["LeftForeArm"] = left[1]
    f.rotations["RightArm"] = right[0]
    f.rotations["RightForeArm"] = right[1]


# --- korvane_groove: relaxed step groove, arms swinging, then "raise the roof" ---

def groove_swing(b):
    f = Frame()
    f.hips = Vector((0.05 * wave(b, 2.0), 0.0, -0.035 * pulse(b)))
    f.rotations["Spine"] = rot(("y", -4.0 * wave(b, 2.0)), ("x", 3.0 * pulse(b)))
    f.rotations["Spine1"] = rot(("z", 7.0 * wave(b, 2.0)))
    f.rotations["Neck"] = rot(("y", 3.0 * wave(b, 2.0)))
    f.rotations["Head"] = rot(("x", 7.0 * pulse(b)))
    swing = 28.0 * wave(b, 2.0)
    arms(f,
         (rot(("y", 72.0), ("z", -swing)), rot(("z", -65.0 - 10.0 * pulse(b)))),
         (rot(("y", -72.0), ("z", -swing)), rot(("z", 65.0 + 10.0 * pulse(b)))))
    return f


def groove_roof(b):
    f = Frame()
    f.hips = Vector((0.04 * wave(b, 2.0), 0.0, -0.045 * pulse(b)))
    f.rotations["Spine"] = rot(("x", -3.0 + 4.0 * pulse(b)))
    f.rotations["Spine1"] = rot(("z", 5.0 * wave(b, 4.0)))
    f.rotations["Head"] = rot(("x", 9.0 * pulse(b)), ("z", 8.0 * wave(b, 4.0)))
    push = 14.0 * pulse(b + 0.5)
    arms(f,
         (rot(("y", -35.0 - push)), rot(("y", -95.0 + push))),
         (rot(("y", 35.0 + push)), rot(("y", 95.0 - push))))
    return f


def groove(b):
    return sections(b, [(16.0, groove_swing), (16.0, groove_roof)])


# --- korvane_sway: slow sway with arms overhead, then open arms and a turn of the torso ---

def sway_overhead(b):
    f = Frame()
    side = wave(b, 2.0)
    f.hips = Vector((0.08 * side, 0.0, -0.025 * pulse(b)))
    f.rotations["Spine"] = rot(("y", -6.0 * side))
    f.rotations["Spine1"] = rot(("y", -5.0 * side))
    f.rotations["Spine2"] = rot(("y", -4.0 * side))
    f.rotations["Head"] = rot(("y", 6.0 * side))
    lean = 12.0 * side
    arms(f,
         (rot(("y", -62.0 - lean)), rot(("y", -25.0))),
         (rot(("y", 62.0 - lean)), rot(("y", 25.0))))
    return f


def sway_open(b):
    f = Frame()
    side = wave(b, 2.0)
    f.hips = Vector((0.06 * side, 0.0, -0.03 * pulse(b)))
    f.rotations["Spine"] = rot(("z", 10.0 * side))
    f.rotations["Spine1"] = rot(("z", 8.0 * side), ("y", -3.0 * side))
    f.rotations["Head"] = rot(("z", -8.0 * side), ("x", 4.0 * pulse(b)))
    flow = 20.0 * wave(b, 2.0, 0.25)
    arms(f,
         (rot(("y", 20.0 + flow), ("z", -15.0)), rot(("y", -30.0 * wave(b, 2.0, 0.4)))),
         (rot(("y", -20.0 + flow), ("z", 15.0)), rot(("y", -30.0 * wave(b, 2.0, 0.4)))))
    return f


def sway(b):
    return sections(b, [(12.0, sway_overhead), (12.0, sway_open)])


# --- korvane_bounce: knee bounce with alternating punches, then jumping jacks ---

def bounce_punch(b):
    f = Frame()
    f.hips = Vector((0.0, 0.015 * wave(b, 1.0), -0.07 * pulse(b)))
    f.rotations["Spine"] = rot(("x", 6.0 * pulse(b)))
    f.rotations["Spine1"] = rot(("z", 9.0 * wave(b, 2.0)))
    f.rotations["Head"] = rot(("x", 10.0 * pulse(b)))
    left_up = 0.5 + 0.5 * wave(b, 2.0, 0.25)  # 1 on even beats, 0 on odd ones
    right_up = 1.0 - left_up
    arms(f,
         (rot(("y", 70.0 - 140.0 * left_up), ("z", -20.0 * (1.0 - left_up))), rot(("z", -110.0 * (1.0 - left_up)))),
         (rot(("y", -70.0 + 140.0 * right_up), ("z", 20.0 * (1.0 - right_up))), rot(("z", 110.0 * (1.0 - right_up)))))
    return f


def bounce_jacks(b):
    f = Frame()
    open_ = 0.5 - 0.5 * math.cos(math.pi * b)  # 0 on even beats, 1 on odd ones
    hop = abs(math.sin(math.pi * b))  # in the air between beats
    f.hips = Vector((0.0, 0.0, 0.07 * hop - 0.05 * (1.0 - hop)))
    for side, sign in (("Left", 1.0), ("Right", -1.0)):
        f.feet[side] = Vector((sign * 0.16 * open_, 0.0, 0.06 * hop))
    f.rotations["Head"] = rot(("x", 5.0 * (1.0 - hop)))
    up = 150.0 * open_
    arms(f,
         (rot(("y", 75.0 - up)), rot(("y", -10.0 * open_))),
         (rot(("y", -75.0 + up)), rot(("y", 10.0 * open_))))
    return f


def bounce(b):
    return sections(b, [(16.0, bounce_punch), (16.0, bounce_jacks)])


DANCES = {"groove": groove, "sway": sway, "bounce": bounce}
