"""Keys a dance (or a still pose) onto the rig's armature as a Blender action."""
import math

import bpy
from mathutils import Quaternion, Vector

import rig_common as rc


def _key_frame(arm, frame, f):
    hips = arm.pose.bones[rc.bone("Hips")]
    hips.location = rc.world_to_local_offset(arm, hips.name, f.hips)
    hips.keyframe_insert("location", frame=frame)
    for pb in arm.pose.bones:
        q = f.rotations.get(pb.name[len(rc.PREFIX):])
        pb.rotation_quaternion = rc.world_to_local_rotation(arm, pb.name, q) if q is not None else (1, 0, 0, 0)
        pb.keyframe_insert("rotation_quaternion", frame=frame)


def _leg_ik(arm, f):
    """Two-bone IK for each leg: the ankle reaches its rest place plus the frame's foot offset.

    Adds UpLeg, Leg and Foot rotations to the frame.  The knee bends in the
    plane in which it already sits at rest, and the foot keeps its rest
    orientation (flat on the floor).
    """
    bones = arm.data.bones
    hips_rest = bones[rc.bone("Hips")].head_local
    d_hips = f.rotations.get("Hips", Quaternion())
    for side in rc.SIDES:
        h0 = bones[rc.bone(f"{side}UpLeg")].head_local
        k0 = bones[rc.bone(f"{side}Leg")].head_local
        a0 = bones[rc.bone(f"{side}Foot")].head_local
        l1, l2 = (k0 - h0).length, (a0 - k0).length
        axis0 = (a0 - h0).normalized()
        bend = (k0 - h0) - axis0 * (k0 - h0).dot(axis0)
        bend = bend.normalized() if bend.length > 1e-6 else Vector((0.0, -1.0, 0.0))
        h = hips_rest + f.hips + d_hips @ (h0 - hips_rest)
        a = a0 + f.feet.get(side, Vector())
        d = min((a - h).length, l1 + l2 - 1e-6)
        axis = (a - h).normalized()
        along = (l1 * l1 - l2 * l2 + d * d) / (2.0 * d)
        up = math.sqrt(max(l1 * l1 - along * along, 0.0))
        plane = bend - axis * bend.dot(axis)
        plane = plane.normalized() if plane.length > 1e-6 else bend
        k = h + axis * along + plane * up
        a = h + axis * d
        thigh_world = (k0 - h0).rotation_difference(k - h)
        q_up = d_hips.inverted() @ thigh_world
        shin_now = thigh_world @ (a0 - k0)
        shin_world = shin_now.rotation_difference(a - k) @ thigh_world
        q_leg = thigh_world.inverted() @ shin_world
        f.rotations[f"{side}UpLeg"] = q_up
        f.rotations[f"{side}Leg"] = q_leg
        f.rotations[f"{side}Foot"] = shin_world.inverted()


def key_action(arm, frame_of, frames, with_feet):
    """Keys frames 0..frames-1; frame_of(frame) gives a dances.Frame.  Legs follow IK when with_feet."""
    scene = bpy.context.scene
    scene.frame_start = 0
    scene.frame_end = frames - 1
    arm.animation_data_create()
    arm.animation_data.action = bpy.data.actions.new("Dance")
    for pb in arm.pose.bones:
        pb.rotation_mode = 'QUATERNION'
    for frame in range(frames):
        f = frame_of(frame)
        if with_feet:
            _leg_ik(arm, f)
        _key_frame(arm, frame, f)
    for action in bpy.data.actions:
        for fc in action.fcurves:
            for kp in fc.keyframe_points:
                kp.interpolation = 'LINEAR'
    scene.frame_set(0)


def dance_frames(dance, bpm, seconds):
    """(frame_of, frame count) of a dance lasting `seconds` at `bpm`, keyed at every frame."""
    frames = int(round(seconds * rc.FPS)) + 1
    return (lambda frame: dance(frame / rc.FPS * bpm / 60.0)), frames
