"""Shared constants and helpers of the asset scripts that run inside Blender.

Coordinates in Blender are Z-up, metres; the character faces -Y and its left
side is +X.  Exported FBX files are Y-up, metres, facing +Z.
"""
import math

import bpy
from mathutils import Matrix, Quaternion, Vector

PREFIX = "mixamorig:"
FPS = 30
HIPS_HEIGHT = 0.98828149  # where the app puts the hips of every avatar

SIDES = ("Left", "Right")
FINGERS = ("Thumb", "Index", "Middle", "Ring", "Pinky")


def bone(name):
    return PREFIX + name


def reset_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1.0
    scene.unit_settings.system = 'METRIC'
    scene.unit_settings.scale_length = 1.0
    return scene


def set_active(obj):
    for o in bpy.context.view_layer.objects:
        o.select_set(False)
    obj.select_set(True)
    bpy.context.view_layer.objects.active = obj


def armature_object():
    return bpy.data.objects["Armature"]


def world_to_local_rotation(arm, name, q_world):
    """Pose-bone rotation that turns the bone by q_world (armature axes) from rest.

    The rotation is taken about the bone's rest frame as if its parent were at
    rest, so a child keeps following its parent's own rotation.
    """
    rest = arm.data.bones[name].matrix_local.to_quaternion()
    return rest.inverted() @ q_world @ rest


def world_to_local_offset(arm, name, v_world):
    rest = arm.data.bones[name].matrix_local.to_quaternion()
    return rest.inverted() @ Vector(v_world)


def axis_angle(axis, degrees):
    return Quaternion(Vector(axis).normalized(), math.radians(degrees))


# FBX export settings shared by every file.  Object transforms carry scale 1
# (the unit lives in the file header instead), no leaf "_end" bones are added,
# and every bone gets a key at every frame so all tracks have the same length.
EXPORT_COMMON = dict(
    apply_unit_scale=True,
    apply_scale_options='FBX_SCALE_UNITS',
    global_scale=1.0,
    axis_forward='-Z',
    axis_up='Y',
    bake_space_transform=False,
    add_leaf_bones=False,
    primary_bone_axis='Y',
    secondary_bone_axis='X',
    armature_nodetype='NULL',
    use_armature_deform_only=False,
    use_mesh_modifiers=False,
    mesh_smooth_type='FACE',
    use_tspace=False,
    path_mode='AUTO',
    embed_textures=False,
    use_custom_props=False,
)

EXPORT_ANIMATION = dict(
    bake_anim=True,
    bake_anim_use_all_bones=True,
    bake_anim_use_nla_strips=False,
    bake_anim_use_all_actions=False,
    bake_anim_force_startend_keying=True,
    bake_anim_step=1.0,
    bake_anim_simplify_factor=0.0,
)


def _pin_export_time():
    """Writes a fixed creation time instead of now(), so repeated runs give identical files.

    Uses the exporter's header writer of Blender 3.4; object ids are stable when
    Blender runs with PYTHONHASHSEED=0 and --python-use-system-env (make_all.sh).
    """
    import datetime
    from io_scene_fbx import export_fbx_bin
    original = getattr(export_fbx_bin.fbx_header_elements, "original", export_fbx_bin.fbx_header_elements)

    def pinned(root, scene_data, time=None):
        return original(root, scene_data, datetime.datetime(2026, 1, 1))
    pinned.original = original
    export_fbx_bin.fbx_header_elements = pinned


def export_fbx(path, object_types, animate):
    _pin_export_time()
    options = dict(EXPORT_COMMON)
    options.update(EXPORT_ANIMATION if animate else dict(bake_anim=False))
    bpy.ops.export_scene.fbx(filepath=path, object_types=object_types, **options)
