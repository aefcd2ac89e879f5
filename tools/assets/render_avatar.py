"""Renders the rigged body to a PNG with a transparent background (Cycles, CPU).

Run: blender -b <rig.blend> -P render_avatar.py -- <out.png> <width> <height> <pose> [view]
pose: "T" (rest) or "A" (arms lowered as in the A-pose file); view: front (default) or side.
"""
import math
import os
import sys

import bpy
from mathutils import Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig_common as rc  # noqa: E402
import poses  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
OUT, WIDTH, HEIGHT, POSE = args[0], int(args[1]), int(args[2]), args[3]
VIEW = args[4] if len(args) > 4 else "front"

scene = bpy.context.scene
arm = rc.armature_object()
if POSE == "A":
    poses.apply_pose(arm, poses.a_pose(arm))
bpy.context.view_layer.update()

cam_data = bpy.data.cameras.new("Camera")
cam_data.lens = 50
cam = bpy.data.objects.new("Camera", cam_data)
scene.collection.objects.link(cam)
scene.camera = cam
if VIEW == "side":
    cam.location = (5.2, 0.0, 1.0)
    cam.rotation_euler = (math.radians(90), 0.0, math.radians(90))
else:
    cam.location = (0.0, -5.2, 1.05)
    cam.rotation_euler = (math.radians(90), 0.0, 0.0)

for name, loc, energy, size in (("Key", (-2.0, -3.0, 3.5), 700.0, 2.0),
                                ("Fill", (3.0, -2.5, 2.0), 250.0, 3.0),
                                ("Rim", (0.5, 3.0, 3.0), 300.0, 1.0)):
    light = bpy.data.lights.new(name, 'AREA')
    light.energy = energy
    light.size = size
    obj = bpy.data.objects.new(name, light)
    obj.location = loc
    obj.rotation_euler = (Vector((0.0, 0.0, 1.0)) - Vector(loc)).to_track_quat('-Z', 'Y').to_euler()
    scene.collection.objects.link(obj)

world = bpy.data.worlds.new("World")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.6, 0.6, 0.65, 1.0)
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.6
scene.world = world

scene.render.engine = 'CYCLES'
scene.cycles.device = 'CPU'
scene.cycles.samples = 48
scene.cycles.use_denoising = False
scene.cycles.seed = 1
scene.render.film_transparent = True
scene.render.resolution_x = WIDTH
scene.render.resolution_y = HEIGHT
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = 'PNG'
scene.render.image_settings.color_mode = 'RGBA'
scene.render.image_settings.compression = 100
scene.render.filepath = os.path.abspath(OUT)
bpy.ops.render.render(write_still=True)
