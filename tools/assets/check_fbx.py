#!/usr/bin/python3
"""Re-imports FBX files with Assimp and checks what the app relies on.

Run: check_fbx.py <kind> <file.fbx> [<kind> <file.fbx> ...]
kinds: avatar, reference, animation.  Uses `assimp export <file> <json> -fassjson`
(assimp-utils) so the check sees exactly what Assimp's FBX importer builds.
Prints one summary line per file and exits non-zero on the first failed check.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

PREFIX = "mixamorig:"
HIPS_HEIGHT = 0.98828149  # where the app puts every avatar's hips
NEEDED = ["Hips", "Spine", "Spine1", "Spine2", "Neck", "Head", "LeftShoulder", "LeftArm", "LeftForeArm",
          "LeftHand", "RightShoulder", "RightArm", "RightForeArm", "RightHand", "LeftUpLeg", "LeftLeg",
          "LeftFoot", "LeftToeBase", "RightUpLeg", "RightLeg", "RightFoot", "RightToeBase"]


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def load(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "scene.json")
        subprocess.run(["assimp", "export", path, out, "-fassjson"], check=True, capture_output=True)
        with open(out) as f:
            return json.load(f)


def nodes_of(scene):
    """name -> (node, parent name), depth first."""
    found = {}

    def walk(node, parent):
        found[node["name"]] = (node, parent)
        for child in node.get("children", []):
            walk(child, node["name"])
    walk(scene["rootnode"], None)
    return found


def matrix(node):
    return np.array(node["transformation"], dtype=float).reshape(4, 4)


def quat_matrix(w, x, y, z):
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def world(nodes, name, local_of):
    m = np.eye(4)
    while name is not None:
        node, parent = nodes[name]
        m = local_of(name, node) @ m
        name = parent
    return m


def skeleton_names(nodes):
    bones = [n for n in nodes if n.startswith(PREFIX)]
    expect("$AssimpFbx$" not in " ".join(nodes), "helper nodes ($AssimpFbx$) present")
    for b in NEEDED:
        expect(PREFIX + b in nodes, f"missing bone {PREFIX + b}")
    hips_parent = nodes[PREFIX + "Hips"][1]
    expect(hips_parent is not None and not hips_parent.startswith(PREFIX), "hips is not the skeleton root")
    return bones, hips_parent


def check_avatar(scene):
    nodes = nodes_of(scene)
    bones, hips_parent = skeleton_names(nodes)
    rest = lambda name, node: matrix(node)
    hips = world(nodes, PREFIX + "Hips", rest)
    expect(np.allclose(hips[:3, :3], np.eye(3), atol=1e-4), "hips rest orientation is not identity")
    expect(np.allclose(hips[:3, 3], [0.0, HIPS_HEIGHT, 0.0], atol=1e-4), f"hips rest position {hips[:3, 3]}")
    expect(np.allclose(world(nodes, hips_parent, rest), np.eye(4), atol=1e-5), "hips parent is transformed")
    expect("model_T" in nodes and nodes["model_T"][0].get("meshes"), "no body mesh node model_T")
    skinned = set()
    vertices = 0
    for mesh in scene["meshes"]:
        n = len(mesh["vertices"]) // 3
        vertices += n
        total = np.zeros(n)
        for b in mesh["bones"]:
            expect(b["name"] in nodes, f"skin bone {b['name']} has no node")
            for i, w in b["weights"]:
                total[i] += w
            if b["weights"]:
                skinned.add(b["name"])
        expect(np.allclose(total, 1.0, atol=1e-3), f"mesh {mesh['name']}: weights do not sum to 1")
    toe = world(nodes, PREFIX + "LeftToeBase", rest)[1, 3]
    lo = min(np.array(m["vertices"]).reshape(-1, 3)[:, 1].min() for m in scene["meshes"])
    hi = max(np.array(m["vertices"]).reshape(-1, 3)[:, 1].max() for m in scene["meshes"])
    return (f"bones {len(bones)}, skinned bones {len(skinned)}, meshes {len(scene['meshes'])}, "
            f"vertices {vertices}, height {lo:.3f}..{hi:.3f} m, left toe at {toe:.3f} m")


def check_reference(scene):
    nodes = nodes_of(scene)
    bones, _ = skeleton_names(nodes)
    hips = world(nodes, PREFIX + "Hips", lambda name, node: matrix(node))
    expect(np.allclose(hips[:3, :3], np.eye(3), atol=1e-4), "hips rest orientation is not identity")
    expect(abs(hips[1, 3] - HIPS_HEIGHT) < 1e-4, f"hips rest height {hips[1, 3]}")
    for side, sign in (("Left", 1.0), ("Right", -1.0)):
        a = world(nodes, PREFIX + side + "Arm", lambda name, node: matrix(node))[:3, 3]
        h = world(nodes, PREFIX + side + "Hand", lambda name, node: matrix(node))[:3, 3]
        d = (h - a) / np.linalg.norm(h - a)
        expect(d[0] * sign > 0.99, f"{side} arm is not horizontal in the T-pose: {d}")
    expect(not scene.get("animations"), "reference skeleton must not be animated")
    return f"bones {len(bones)}, T-pose"


def sample(channel, key, t):
    keys = channel[key]
    times = [k[0] for k in keys]
    i = int(np.clip(np.searchsorted(times, t), 0, len(keys) - 1))
    return np.array(keys[i][1], dtype=float)


def check_animation(scene):
    nodes = nodes_of(scene)
    bones, _ = skeleton_names(nodes)
    anims = scene.get("animations", [])
    expect(len(anims) == 1, f"expected one animation, found {len(anims)}")
    anim = anims[0]
    channels = {c["name"]: c for c in anim["channels"]}
    for b in bones:
        expect(b in channels, f"bone {b} has no track")
    counts = {len(c[k]) for c in channels.values() for k in ("positionkeys", "rotationkeys", "scalingkeys")}
    expect(len(counts) == 1, f"tracks differ in key count: {sorted(counts)}")
    keys = counts.pop()
    expect(keys >= 2, "fewer than two key frames")
    tps = anim["tickspersecond"]
    seconds = anim["duration"] / tps

    def local_at(t):
        def local(name, node):
            c = channels.get(name)
            if c is None:
                return matrix(node)
            m = np.eye(4)
            s = sample(c, "scalingkeys", t)
            m[:3, :3] = quat_matrix(*sample(c, "rotationkeys", t)) @ np.diag(s)
            m[:3, 3] = sample(c, "positionkeys", t)
            return m
        return local

    times = [k[0] for k in channels[PREFIX + "Hips"]["rotationkeys"]]
    toe_heights = {side: [] for side in ("Left", "Right")}
    for t in times:
        for side in toe_heights:
            toe_heights[side].append(world(nodes, PREFIX + side + "ToeBase", local_at(t))[1, 3])
    low = min(min(v) for v in toe_heights.values())
    high = max(max(v) for v in toe_heights.values())
    return (f"bones {len(bones)}, {keys} keys per track, {seconds:.3f} s at {tps:g} ticks/s, "
            f"toe height {low:.3f}..{high:.3f} m")


CHECKS = {"avatar": check_avatar, "reference": check_reference, "animation": check_animation}


def run_checks(checks):
    """checks: (path, function returning a summary).  Prints one line each; 1 on the first failure."""
    for path, check in checks:
        try:
            summary = check()
        except CheckFailed as e:
            print(f"FAIL {path}: {e}")
            return 1
        print(f"ok   {os.path.basename(path)} ({os.path.getsize(path)} bytes): {summary}")
    return 0


def main(argv):
    pairs = zip(argv[0::2], argv[1::2])
    return run_checks([(path, lambda kind=kind, path=path: CHECKS[kind](load(path))) for kind, path in pairs])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
