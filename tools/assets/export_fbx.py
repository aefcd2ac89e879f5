"""Exports one FBX file from the rig made by build_rig.py.

Run: blender -b <rig.blend> -P export_fbx.py -- <kind> <out.fbx> [dance bpm seconds]

kinds:
  avatar     body and skeleton; hips at the origin of an unrotated "Armature"
             node, Y-up data, so the app can re-parent the hips under its own
             rotated "Armature" node.
  reference  skeleton only, in the T-pose, no animation.  Its "Armature" node
             carries Blender's usual -90 degree X rotation (Z-up bone data),
             the frame that the dance tracks are keyed in.
  apose      skeleton only with a two-frame animation holding the A-pose.
  dance      skeleton only with a baked dance of <seconds> at <bpm>.
"""
import math
import os
import sys

import bpy
from mathutils import Matrix, Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig_common as rc  # noqa: E402
import poses  # noqa: E402
import dances  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
KIND, OUT = args[0], os.path.abspath(args[1])
scene = bpy.context.scene
arm = rc.armature_object()
body = bpy.data.objects["model_T"]


def remove_body():
    bpy.data.objects.remove(body, do_unlink=True)


def export_avatar():
    # Turn the data so that "up" is +Y inside the objects and compensate with
    # the object rotation; the exporter's axis conversion then cancels it out.
    body.parent = None
    for obj in (arm, body):
        rc.set_active(obj)
        obj.rotation_euler = (-math.pi / 2.0, 0.0, 0.0)
        bpy.ops.object.transform_apply(location=False, rotation=True, scale=False)
        obj.rotation_euler = (math.pi / 2.0, 0.0, 0.0)
    bpy.context.view_layer.update()
    body.parent = arm
    body.matrix_parent_inverse = arm.matrix_world.inverted()
    scene.frame_set(0)
    rc.export_fbx(OUT, {'ARMATURE', 'MESH'}, animate=False)


def export_reference():
    remove_body()
    scene.frame_set(0)
    rc.export_fbx(OUT, {'ARMATURE'}, animate=False)


def key_frame(frame, f):
    hips = arm.pose.bones[rc.bone("Hips")]
    hips.location = rc.world_to_local_offset(arm, hips.name, f.hips)
    hips.keyframe_insert("location", frame=frame)
    for pb in arm.pose.bones:
        q = f.rotations.get(pb.name[len(rc.PREFIX):])
        pb.rotation_quaternion = rc.world_to_local_rotation(arm, pb.name, q) if q is not None else (1, 0, 0, 0)
        pb.keyframe_insert("rotation_quaternion", frame=frame)


def add_leg_ik():
    """IK on both legs towards per-foot empties that keep the foot's rest orientation."""
    targets = {}
    for side, sign in (("Left", 1.0), ("Right", -1.0)):
        foot = arm.data.bones[rc.bone(f"{side}Foot")]
        target = bpy.data.objects.new(f"{side}FootTarget", None)
        scene.collection.objects.link(target)
        target.matrix_world = arm.matrix_world @ foot.matrix_local
        knee = arm.data.bones[rc.bone(f"{side}Leg")].head_local
        pole = bpy.data.objects.new(f"{side}KneePole", None)
        scene.collection.objects.link(pole)
        pole.location = arm.matrix_world @ Vector((knee.x + sign * 0.05, knee.y - 1.0, knee.z))
        ik = arm.pose.bones[rc.bone(f"{side}Leg")].constraints.new('IK')
        ik.target = target
        ik.pole_target = pole
        ik.pole_angle = _pole_angle(side, pole)
        ik.chain_count = 2
        keep = arm.pose.bones[rc.bone(f"{side}Foot")].constraints.new('COPY_ROTATION')
        keep.target = target
        targets[side] = (target, target.location.copy())
    return targets


def _pole_angle(side, pole):
    """Pole angle that leaves the rest pose of the leg unchanged."""
    bpy.context.view_layer.update()
    upleg = arm.pose.bones[rc.bone(f"{side}UpLeg")]
    leg = arm.pose.bones[rc.bone(f"{side}Leg")]
    base = upleg.bone.matrix_local.to_3x3()
    x_axis = base.col[0]
    to_pole = (arm.matrix_world.inverted() @ pole.location) - upleg.bone.head_local
    chain = (leg.bone.tail_local - upleg.bone.head_local).normalized()
    to_pole -= chain * to_pole.dot(chain)
    angle = x_axis.angle(to_pole)
    return angle if x_axis.cross(to_pole).dot(chain) > 0 else -angle


def export_animation(frame_of, frames, with_feet):
    remove_body()
    scene.frame_start = 0
    scene.frame_end = frames - 1
    arm.animation_data_create()
    arm.animation_data.action = bpy.data.actions.new("Dance")
    for pb in arm.pose.bones:
        pb.rotation_mode = 'QUATERNION'
    targets = add_leg_ik() if with_feet else {}
    for frame in range(frames):
        f = frame_of(frame)
        key_frame(frame, f)
        for side, (target, rest) in targets.items():
            target.location = rest + arm.matrix_world.to_3x3() @ f.feet.get(side, Vector())
            target.keyframe_insert("location", frame=frame)
    for fc in arm.animation_data.action.fcurves:
        for kp in fc.keyframe_points:
            kp.interpolation = 'LINEAR'
    scene.frame_set(0)
    rc.export_fbx(OUT, {'ARMATURE'}, animate=True)


def main():
    if KIND == "avatar":
        export_avatar()
    elif KIND == "reference":
        export_reference()
    elif KIND == "apose":
        a = dances.Frame(rotations=poses.a_pose(arm))
        export_animation(lambda frame: a, 2, with_feet=False)
    elif KIND == "dance":
        dance, bpm, seconds = dances.DANCES[args[2]], float(args[3]), float(args[4])
        frames = int(round(seconds * rc.FPS)) + 1
        export_animation(lambda frame: dance(frame / rc.FPS * bpm / 60.0), frames, with_feet=True)
    else:
        raise SystemExit(f"unknown kind {KIND}")
    print("exported", KIND, OUT)


main()
