"""Renders the rigged body with a transparent background (Cycles, CPU).

Run: blender -b <rig.blend> -P render_avatar.py -- <out> <width> <height> <pose> [options]
  pose "T"   rest pose, one picture at <out> (a .png path)
  pose "A"   arms lowered as in the A-pose file, one picture at <out>
  pose "dance:<name>:<bpm>:<seconds>:<fps>"
             the dance, one picture per output frame: <out> is a folder that
             receives frame_0000.png, frame_0001.png, ...
options: --side (camera on the character's left), --samples N (default 48),
         --distance M (camera distance in metres; default 3.3 for stills, 3.8 for dances)
"""
import math
import os
import sys

import bpy
from mathutils import Vector

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig_common as rc  # noqa: E402
import animate  # noqa: E402
import dances  # noqa: E402
import poses  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
OUT, WIDTH, HEIGHT, POSE = os.path.abspath(args[0]), int(args[1]), int(args[2]), args[3]
SIDE = "--side" in args
SAMPLES = int(args[args.index("--samples") + 1]) if "--samples" in args else 48
DISTANCE = float(args[args.index("--distance") + 1]) if "--distance" in args else (
    3.8 if POSE.startswith("dance:") else 3.3)

scene = bpy.context.scene
arm = rc.armature_object()


def set_up_camera_and_lights():
    cam_data = bpy.data.cameras.new("Camera")
    cam_data.lens = 50
    cam = bpy.data.objects.new("Camera", cam_data)
    scene.collection.objects.link(cam)
    scene.camera = cam
    if SIDE:
        cam.location = (DISTANCE, 0.0, 0.95)
        cam.rotation_euler = (math.radians(90), 0.0, math.radians(90))
    else:
        cam.location = (0.0, -DISTANCE, 0.95)
        cam.rotation_euler = (math.radians(90), 0.0, 0.0)
    # a floor that only receives shadows, so the transparent picture keeps the shadow under the feet
    bpy.ops.mesh.primitive_plane_add(size=6.0, location=(0.0, 0.0, 0.0))
    bpy.context.active_object.is_shadow_catcher = True
    for name, loc, energy, size in (("Key", (-2.0, -3.0, 3.5), 260.0, 2.0),
                                    ("Fill", (3.0, -2.5, 2.0), 90.0, 3.0),
                                    ("Rim", (0.5, 3.0, 3.0), 150.0, 1.0)):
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
    world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.35
    scene.world = world


def set_up_render():
    scene.render.engine = 'CYCLES'
    scene.cycles.device = 'CPU'
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False
    scene.cycles.seed = 1
    scene.view_settings.view_transform = 'Standard'
    scene.render.film_transparent = True
    scene.render.resolution_x = WIDTH
    scene.render.resolution_y = HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = 'PNG'
    scene.render.image_settings.color_mode = 'RGBA'
    scene.render.image_settings.compression = 100


def render_still(path):
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)


def strip_metadata(path):
    """Blender stamps the file path, date and render times into PNG text chunks; keep only pixels."""
    from PIL import Image
    with Image.open(path) as im:
        pixels = im.copy()
    pixels.save(path, optimize=True)


def main():
    set_up_camera_and_lights()
    set_up_render()
    if POSE.startswith("dance:"):
        _, name, bpm, seconds, fps = POSE.split(":")
        frame_of, frames = animate.dance_frames(dances.DANCES[name], float(bpm), float(seconds))
        animate.key_action(arm, frame_of, frames, with_feet=True)
        os.makedirs(OUT, exist_ok=True)
        step = rc.FPS / float(fps)
        count = int(float(seconds) * float(fps))
        for i in range(count):
            scene.frame_set(int(round(i * step)))
            render_still(os.path.join(OUT, f"frame_{i:04d}.png"))
        return
    if POSE == "A":
        poses.apply_pose(arm, poses.a_pose(arm))
    bpy.context.view_layer.update()
    render_still(OUT)
    strip_metadata(OUT)


main()
