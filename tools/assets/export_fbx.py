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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig_common as rc  # noqa: E402
import poses  # noqa: E402
import animate  # noqa: E402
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


def export_animation(frame_of, frames, with_feet):
    remove_body()
    animate.key_action(arm, frame_of, frames, with_feet)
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
        frame_of, frames = animate.dance_frames(dances.DANCES[args[2]], float(args[3]), float(args[4]))
        export_animation(frame_of, frames, with_feet=True)
    else:
        raise SystemExit(f"unknown kind {KIND}")
    print("exported", KIND, OUT)


main()
