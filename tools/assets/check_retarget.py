#!/usr/bin/python3
"""Checks that the avatar, the reference skeleton and a dance work together in the app.

Run: check_retarget.py <avatar.fbx> <reference.fbx> <dance.fbx> [<dance.fbx> ...]

Mimics what the app does with the files: it moves the avatar's hips under a new
"Armature" node turned -90 degrees about X, puts the reference skeleton (names
with "_a") beside it, and retargets each dance track onto the avatar: an
orientation key m becomes P^-1 E m A^-1 T (A, E: world orientations of the
reference bone and its parent; T, P: the same for the avatar bone) and a
position key is scaled by the ratio of the bones' local offsets.  The posed
avatar's joints must then land where the dance puts them, at sampled frames.
"""
import sys

import numpy as np

import check_fbx as c

ARMATURE_ORIENTATION = (0.7071067, -0.7071068, 0.0, 0.0)  # w, x, y, z
HIPS_ORIENTATION = (0.7071067, 0.7071068, 0.0, 0.0)
HIPS = c.PREFIX + "Hips"


def tree(scene, suffix=""):
    """name -> [parent name, local 4x4]; every name but the root's gets the suffix."""
    nodes = {}

    def walk(node, parent):
        name = node["name"] + suffix if parent is not None else node["name"]
        nodes[name] = [parent, c.matrix(node)]
        for child in node.get("children", []):
            walk(child, name)
    walk(scene["rootnode"], None)
    return nodes


def world(nodes, name):
    m = np.eye(4)
    while name is not None:
        parent, local = nodes[name]
        m = local @ m
        name = parent
    return m


def rotation(q):
    m = np.eye(4)
    m[:3, :3] = c.quat_matrix(*q)
    return m


def staged_avatar(avatar, reference):
    nodes = tree(avatar)
    armature = rotation(ARMATURE_ORIENTATION)
    hips = rotation(HIPS_ORIENTATION)
    hips[:3, 3] = np.linalg.inv(armature[:3, :3]) @ np.array([0.0, c.HIPS_HEIGHT, 0.0])
    nodes["Armature (inserted)"] = [nodes[HIPS][0], armature]
    nodes[HIPS] = ["Armature (inserted)", hips]
    reference_root = reference["rootnode"]["name"]
    for name, (parent, local) in tree(reference, "_a").items():
        if parent is not None:  # the reference's top nodes join the avatar's root
            nodes[name] = [avatar["rootnode"]["name"] if parent == reference_root else parent, local]
    return nodes


def check_dance(nodes, dance):
    rest = {name: world(nodes, name) for name in nodes}
    channels = {ch["name"]: ch for ch in dance["animations"][0]["channels"] if ch["name"].startswith(c.PREFIX)}
    keys = len(next(iter(channels.values()))["rotationkeys"])
    worst = 0.0
    for k in np.linspace(0, keys - 1, 9).astype(int):
        posed = {name: [p, m.copy()] for name, (p, m) in nodes.items()}
        played = tree(dance)
        for name, ch in channels.items():
            src = name + "_a"
            m = c.quat_matrix(*c.sample(ch, "rotationkeys", k))
            p = c.sample(ch, "positionkeys", k)
            a, e = rest[src][:3, :3], rest[nodes[src][0]][:3, :3]
            t, parent = rest[name][:3, :3], rest[nodes[name][0]][:3, :3]
            posed[name][1][:3, :3] = np.linalg.inv(parent) @ e @ m @ np.linalg.inv(a) @ t
            posed[name][1][:3, 3] = p * np.linalg.norm(nodes[name][1][:3, 3]) / np.linalg.norm(nodes[src][1][:3, 3])
            local = np.eye(4)
            local[:3, :3], local[:3, 3] = m, p
            played[name][1] = local
        for name in channels:
            worst = max(worst, np.abs(world(posed, name)[:3, 3] - world(played, name)[:3, 3]).max())
    c.expect(worst < 1e-4, f"retargeted joints are off by {worst:.4f} m")
    return f"retargeted onto the avatar, joints within {worst:.1e} m"


def main(argv):
    nodes = staged_avatar(c.load(argv[0]), c.load(argv[1]))
    return c.run_checks([(path, lambda path=path: check_dance(nodes, c.load(path))) for path in argv[2:]])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
