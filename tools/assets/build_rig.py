"""Builds the rigged body from the converted source model and saves it as a .blend.

Run: blender -b --factory-startup -P build_rig.py -- <source.json> <out.blend>

<source.json> is the source model converted by `assimp export ... -fassjson`.
The body keeps the source mesh and skin weights; its bones are renamed and
merged onto a "mixamorig:" skeleton, the arms are raised into a T-pose and that
pose becomes the rest pose.  Every later script starts from the saved file.
"""
import json
import math
import os
import sys

import bpy
import numpy as np
from mathutils import Matrix, Quaternion, Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig_common as rc  # noqa: E402

SOURCE_JSON, OUT_BLEND = sys.argv[sys.argv.index("--") + 1:][:2]

# Source bone -> skeleton bone.  Face, jaw and ponytail bones all follow the head.
WEIGHT_MAP = {
    "B_Root_Pelvis_L": "Hips", "B_LowerPelvis": "Hips", "B_Root_Pelvis_T": "Hips",
    "B_Spine1": "Spine", "B_Spine2": "Spine", "B_Spine3": "Spine1", "B_Spine4": "Spine2",
    "B_Root_Neck_T": "Neck", "B_Root_Neck_H": "Neck",
}
for side in rc.SIDES:
    WEIGHT_MAP.update({
        f"B_Hip_{side}": f"{side}UpLeg", f"B_Knee_{side}": f"{side}Leg",
        f"B_Ankle_{side}": f"{side}Foot", f"B_Toe_{side}": f"{side}ToeBase",
        f"B_Clavicle_{side}": f"{side}Shoulder", f"B_UpperArm_{side}": f"{side}Arm",
        f"B_ForeArm_{side}": f"{side}ForeArm", f"B_Hand_{side}": f"{side}Hand",
        f"B_Finger1_{side}": f"{side}HandMiddle1", f"B_Finger2_{side}": f"{side}HandMiddle2",
        f"B_Finger3_{side}": f"{side}HandMiddle3",
        f"B_Thumb1_{side}": f"{side}HandThumb1", f"B_Thumb2_{side}": f"{side}HandThumb2",
    })

MATERIALS = [  # name, base colour (linear RGB)
    ("Skin", (0.80, 0.52, 0.38)),
    ("Shirt", (0.05, 0.30, 0.62)),
    ("Trousers", (0.08, 0.08, 0.12)),
    ("Shoes", (0.85, 0.85, 0.85)),
    ("Hair", (0.10, 0.05, 0.02)),
    ("Eyes", (0.02, 0.02, 0.02)),
]
MATERIAL_INDEX = {name: i for i, (name, _) in enumerate(MATERIALS)}


def load_source():
    with open(SOURCE_JSON) as f:
        data = json.load(f)
    meshes = []
    joints = {}
    for m in data["meshes"]:
        verts = np.array(m["vertices"], dtype=float).reshape(-1, 3)
        faces = np.array(m["faces"], dtype=int)
        uvs = np.array(m["texturecoords"][0], dtype=float).reshape(-1, 2) if m.get("texturecoords") else None
        weights = {}
        for b in m["bones"]:
            weights[b["name"]] = [(int(i), float(w)) for i, w in b["weights"]]
            bind = np.linalg.inv(np.array(b["offsetmatrix"], dtype=float).reshape(4, 4))
            joints[b["name"]] = bind[:3, 3]
        meshes.append(dict(name=m["name"], verts=verts, faces=faces, uvs=uvs, weights=weights))
    return meshes, joints


def make_converter(meshes, joints):
    """Source space (Y-up, facing +Z) -> Blender (Z-up, facing -Y), scaled so the hips sit at HIPS_HEIGHT."""
    floor = min(m["verts"][:, 1].min() for m in meshes)
    hips = joints["B_LowerPelvis"]
    scale = rc.HIPS_HEIGHT / (hips[1] - floor)

    def convert(p):
        x, y, z = p
        return Vector(((x - 0.0) * scale, -(z - hips[2]) * scale, (y - floor) * scale))
    return convert, scale


def skeleton_heads(meshes, joints, convert):
    J = {k: convert(v) for k, v in joints.items()}
    head_top = max(m["verts"][:, 1].max() for m in meshes if m["name"] == "Head")
    heads = {
        "Hips": Vector((0.0, 0.0, rc.HIPS_HEIGHT)),
        "Spine": Vector((0.0, J["B_Spine1"].y, J["B_Spine1"].z)),
        "Spine1": Vector((0.0, J["B_Spine3"].y, J["B_Spine3"].z)),
        "Spine2": Vector((0.0, J["B_Spine4"].y, J["B_Spine4"].z)),
        "Neck": Vector((0.0, J["B_Root_Neck_T"].y, J["B_Root_Neck_T"].z)),
        "Head": Vector((0.0, J["B_Neck"].y, J["B_Neck"].z)),
    }
    heads["HeadTop_End"] = Vector((0.0, heads["Head"].y, convert((0, head_top, 0)).z))
    legs = next(m for m in meshes if m["name"] == "Legs")
    toe_front = convert((0, 0, legs["verts"][:, 2].max())).y
    for side in rc.SIDES:
        heads[f"{side}Shoulder"] = J[f"B_Clavicle_{side}"]
        heads[f"{side}Arm"] = J[f"B_UpperArm_{side}"]
        heads[f"{side}ForeArm"] = J[f"B_ForeArm_{side}"]
        heads[f"{side}Hand"] = J[f"B_Hand_{side}"]
        hand = J[f"B_Hand_{side}"]
        f1, f2, f3 = (J[f"B_Finger{i}_{side}"] for i in (1, 2, 3))
        t1, t2 = J[f"B_Thumb1_{side}"], J[f"B_Thumb2_{side}"]
        along = (f1 - hand).normalized()
        across = (t1 - hand) - along * (t1 - hand).dot(along)
        across.normalize()
        middle = [f1, f2, f3, f3 + (f3 - f2)]
        for finger, shift, shrink in (("Index", 0.022, 1.0), ("Middle", 0.0, 1.0),
                                      ("Ring", -0.02, 0.95), ("Pinky", -0.038, 0.8)):
            base = hand + (f1 - hand) * (1.0 if shrink == 1.0 else 0.95)
            for i, p in enumerate(middle):
                q = base + (p - f1) * shrink + across * shift * rc_scale
                heads[f"{side}Hand{finger}{i + 1}"] = q
        heads[f"{side}HandThumb1"] = t1
        heads[f"{side}HandThumb2"] = t2
        heads[f"{side}HandThumb3"] = t2 + (t2 - t1) * 0.8
        heads[f"{side}HandThumb4"] = t2 + (t2 - t1) * 1.4
        heads[f"{side}UpLeg"] = J[f"B_Hip_{side}"]
        heads[f"{side}Leg"] = J[f"B_Knee_{side}"]
        heads[f"{side}Foot"] = J[f"B_Ankle_{side}"]
        heads[f"{side}ToeBase"] = J[f"B_Toe_{side}"]
        heads[f"{side}Toe_End"] = Vector((J[f"B_Toe_{side}"].x, toe_front, J[f"B_Toe_{side}"].z))
    return heads


def hierarchy():
    """(bone, parent, child that the bone points at) in creation order."""
    rows = [("Hips", None, "Spine"), ("Spine", "Hips", "Spine1"), ("Spine1", "Spine", "Spine2"),
            ("Spine2", "Spine1", "Neck"), ("Neck", "Spine2", "Head"), ("Head", "Neck", "HeadTop_End"),
            ("HeadTop_End", "Head", None)]
    for side in rc.SIDES:
        rows += [(f"{side}Shoulder", "Spine2", f"{side}Arm"), (f"{side}Arm", f"{side}Shoulder", f"{side}ForeArm"),
                 (f"{side}ForeArm", f"{side}Arm", f"{side}Hand"), (f"{side}Hand", f"{side}ForeArm", f"{side}HandMiddle1")]
        for finger in rc.FINGERS:
            for i in range(1, 5):
                parent = f"{side}Hand" if i == 1 else f"{side}Hand{finger}{i - 1}"
                child = f"{side}Hand{finger}{i + 1}" if i < 4 else None
                rows.append((f"{side}Hand{finger}{i}", parent, child))
    for side in rc.SIDES:
        rows += [(f"{side}UpLeg", "Hips", f"{side}Leg"), (f"{side}Leg", f"{side}UpLeg", f"{side}Foot"),
                 (f"{side}Foot", f"{side}Leg", f"{side}ToeBase"), (f"{side}ToeBase", f"{side}Foot", f"{side}Toe_End"),
                 (f"{side}Toe_End", f"{side}ToeBase", None)]
    return rows


def build_armature(heads):
    data = bpy.data.armatures.new("Armature")
    arm = bpy.data.objects.new("Armature", data)
    bpy.context.scene.collection.objects.link(arm)
    rc.set_active(arm)
    bpy.ops.object.mode_set(mode='EDIT')
    for name, parent, child in hierarchy():
        eb = data.edit_bones.new(rc.bone(name))
        eb.head = heads[name]
        if name == "Hips":
            eb.tail = heads[name] + Vector((0.0, 0.0, 0.1))  # straight up: the hips rest unrotated
        elif child is not None:
            eb.tail = heads[child]
        else:
            pe = data.edit_bones[rc.bone(parent)]
            eb.tail = heads[name] + (pe.tail - pe.head).normalized() * 0.03
        eb.roll = 0.0
        if parent is not None:
            eb.parent = data.edit_bones[rc.bone(parent)]
            eb.use_connect = False
    bpy.ops.object.mode_set(mode='OBJECT')
    return arm


def dominant(mesh_weights, nverts):
    best = [("", 0.0)] * nverts
    for bname, pairs in mesh_weights.items():
        for i, w in pairs:
            if w > best[i][1]:
                best[i] = (bname, w)
    return [b for b, _ in best]


def face_material(mesh_name, bones, centroid, joints):
    count = lambda pred: sum(1 for b in bones if pred(b))
    if mesh_name == "Head":
        if count(lambda b: b.startswith("B_Eye_")) >= 2:
            return "Eyes"
        if count(lambda b: b.startswith("B_PTail")) >= 2:
            return "Hair"
        eyebrow = joints["B_EyeBrow_Left"][1]
        neck = joints["B_Neck"]
        if centroid[1] > eyebrow + 0.012 or (centroid[1] > neck[1] + 0.07 and centroid[2] < neck[2] - 0.02):
            return "Hair"
        return "Skin"
    if mesh_name == "Legs":
        if count(lambda b: b.startswith("B_Ankle_") or b.startswith("B_Toe_")) >= 2:
            return "Shoes"
        return "Trousers"
    if count(lambda b: b.startswith(("B_ForeArm", "B_Hand", "B_Finger", "B_Thumb", "B_Root_Neck"))) >= 2:
        return "Skin"
    return "Shirt"


def build_body(meshes, joints, convert, arm):
    verts, faces, uvs, mats = [], [], [], []
    groups = {}
    for m in meshes:
        base = len(verts)
        verts += [convert(p) for p in m["verts"]]
        dom = dominant(m["weights"], len(m["verts"]))
        for tri in m["faces"]:
            faces.append(tuple(int(i) + base for i in tri))
            centroid = m["verts"][tri].mean(axis=0)
            mats.append(MATERIAL_INDEX[face_material(m["name"], [dom[i] for i in tri], centroid, joints)])
            if m["uvs"] is not None:
                uvs += [tuple(m["uvs"][i]) for i in tri]
        for src, pairs in m["weights"].items():
            dst = rc.bone(WEIGHT_MAP.get(src, "Head"))
            g = groups.setdefault(dst, {})
            for i, w in pairs:
                g[i + base] = g.get(i + base, 0.0) + w

    me = bpy.data.meshes.new("model_T")
    me.from_pydata(verts, [], faces)
    for name, colour in MATERIALS:
        mat = bpy.data.materials.new(name)
        mat.diffuse_color = (*colour, 1.0)
        mat.use_nodes = True
        bsdf = mat.node_tree.nodes["Principled BSDF"]
        bsdf.inputs["Base Color"].default_value = (*colour, 1.0)
        bsdf.inputs["Roughness"].default_value = 0.7
        bsdf.inputs["Specular"].default_value = 0.2
        me.materials.append(mat)
    me.polygons.foreach_set("material_index", mats)
    if uvs:
        layer = me.uv_layers.new(name="UVMap")
        layer.data.foreach_set("uv", [c for uv in uvs for c in uv])
    me.update()

    body = bpy.data.objects.new("model_T", me)
    bpy.context.scene.collection.objects.link(body)
    for name, weights in groups.items():
        vg = body.vertex_groups.new(name=name)
        for i, w in weights.items():
            vg.add([i], w, 'ADD')

    rc.set_active(body)
    bpy.ops.object.mode_set(mode='EDIT')
    bpy.ops.mesh.select_all(action='SELECT')
    bpy.ops.mesh.remove_doubles(threshold=1e-5)
    bpy.ops.mesh.normals_make_consistent(inside=False)
    bpy.ops.object.mode_set(mode='OBJECT')
    bpy.ops.object.vertex_group_limit_total(group_select_mode='ALL', limit=4)
    bpy.ops.object.vertex_group_normalize_all(group_select_mode='ALL', lock_active=False)
    for p in me.polygons:
        p.use_smooth = True
    me.use_auto_smooth = True
    me.auto_smooth_angle = math.radians(60)

    body.parent = arm
    mod = body.modifiers.new("Armature", 'ARMATURE')
    mod.object = arm
    return body


def raise_arms_to_t_pose(arm, body):
    """Turns each arm chain so it points straight sideways, then makes that the rest pose."""
    rc.set_active(arm)
    bpy.ops.object.mode_set(mode='POSE')
    for side, sign in (("Left", 1.0), ("Right", -1.0)):
        for part in ("Arm", "ForeArm", "Hand"):
            name = rc.bone(f"{side}{part}")
            bpy.context.view_layer.update()
            pb = arm.pose.bones[name]
            head = pb.head
            if part == "Hand":
                # keep the hand in line with the forearm
                target = pb.parent.tail - pb.parent.head
            else:
                target = Vector((sign, 0.0, 0.0))
            current = (pb.tail - head)
            q_world = current.rotation_difference(target)
            parent_world = pb.parent.matrix.to_quaternion()
            rest_world = pb.bone.matrix_local.to_quaternion()
            parent_rest = pb.parent.bone.matrix_local.to_quaternion()
            # desired world rotation of the bone
            want = q_world @ pb.matrix.to_quaternion()
            local_rest = parent_rest.inverted() @ rest_world
            pb.rotation_mode = 'QUATERNION'
            pb.rotation_quaternion = local_rest.inverted() @ parent_world.inverted() @ want
    bpy.context.view_layer.update()
    bpy.ops.object.mode_set(mode='OBJECT')

    rc.set_active(body)
    bpy.ops.object.modifier_apply(modifier="Armature")
    rc.set_active(arm)
    bpy.ops.object.mode_set(mode='POSE')
    bpy.ops.pose.select_all(action='SELECT')
    bpy.ops.pose.armature_apply(selected=False)
    bpy.ops.pose.transforms_clear()
    bpy.ops.object.mode_set(mode='OBJECT')
    mod = body.modifiers.new("Armature", 'ARMATURE')
    mod.object = arm


def main():
    rc.reset_scene()
    meshes, joints = load_source()
    convert, scale = make_converter(meshes, joints)
    global rc_scale
    rc_scale = scale
    heads = skeleton_heads(meshes, joints, convert)
    arm = build_armature(heads)
    for pb in arm.pose.bones:
        pb.rotation_mode = 'QUATERNION'
    body = build_body(meshes, joints, convert, arm)
    raise_arms_to_t_pose(arm, body)
    for pb in arm.pose.bones:
        pb.rotation_mode = 'QUATERNION'
    bpy.ops.wm.save_as_mainfile(filepath=os.path.abspath(OUT_BLEND))
    print("rig: bones", len(arm.data.bones), "vertices", len(body.data.vertices),
          "faces", len(body.data.polygons), "scale", round(scale, 4))


rc_scale = 1.0
main()
