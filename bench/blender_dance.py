"""Renders the preset avatar dancing a preset dance with Blender's Workbench engine, for the
comparison in blender_dance.sh.

Run: blender -b --factory-startup -P blender_dance.py -- <avatar.fbx> <dance.fbx> <cover.png>
     <out folder> <width> <height> <frames>
The avatar takes the dance's action (both rigs carry the same bone names), the cover is the
camera's background, and every frame is written as a PNG into <out folder>.
"""
import os
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
AVATAR, DANCE, COVER, OUT = (os.path.abspath(a) for a in args[:4])
WIDTH, HEIGHT, FRAMES = int(args[4]), int(args[5]), int(args[6])

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene


def imported(path):
    before = set(bpy.data.objects)
    bpy.ops.import_scene.fbx(filepath=path, automatic_bone_orientation=False)
    return [o for o in bpy.data.objects if o not in before]


avatar = imported(AVATAR)
dance = imported(DANCE)
avatar_rig = next(o for o in avatar if o.type == 'ARMATURE')
dance_rig = next(o for o in dance if o.type == 'ARMATURE')
action = dance_rig.animation_data.action if dance_rig.animation_data else None
if action is None:
    raise SystemExit("the dance has no action")
avatar_rig.animation_data_create()
avatar_rig.animation_data.action = action
for o in dance:
    o.hide_render = True

cam_data = bpy.data.cameras.new("Camera")
cam = bpy.data.objects.new("Camera", cam_data)
scene.collection.objects.link(cam)
scene.camera = cam
cam.location = (0.0, -3.8, 0.95)
cam.rotation_euler = (1.5708, 0.0, 0.0)
if os.path.exists(COVER):
    cam_data.show_background_images = True
    background = cam_data.background_images.new()
    background.image = bpy.data.images.load(COVER)

scene.render.engine = 'BLENDER_WORKBENCH'
scene.display.shading.light = 'STUDIO'
scene.display.shading.show_shadows = True
scene.render.film_transparent = False
scene.render.resolution_x = WIDTH
scene.render.resolution_y = HEIGHT
scene.render.resolution_percentage = 100
scene.render.fps = 30
scene.frame_start = 1
scene.frame_end = FRAMES
scene.render.image_settings.file_format = 'PNG'
scene.render.filepath = os.path.join(OUT, "frame_")

start = time.monotonic()
bpy.ops.render.render(animation=True)
print(f"blender-render-seconds {time.monotonic() - start:.3f}")
