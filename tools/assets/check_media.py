#!/usr/bin/python3
"""Checks the packed dance media below <resources>/storage and the size of every resource.

Run: check_media.py <resources folder>
Every storage file must stay under the app's download limit; each archive must
open with the catalogue password and hold exactly one top-level <id>.fbx; each
sound file must have a video track and an AAC audio track.
"""
import json
import os
import subprocess
import sys
import zipfile

DOWNLOAD_LIMIT = 10_485_760
KINDS = {"animation_password_zip": ".zip", "sound": ".mp4", "preview": ".mp4", "cover": ".png"}


def fail(message):
    print(f"FAIL {message}")
    sys.exit(1)


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    return info["streams"], float(info["format"]["duration"])


def main(resources):
    with open(os.path.join(resources, "settings.json")) as f:
        password = json.load(f)["catalogue"]["animationArchivePassword"].encode("utf-8")
    store = os.path.join(resources, "storage", "animations", "_v1_0_0")
    ids = sorted(n[:-4] for n in os.listdir(os.path.join(store, "animation_password_zip")) if n.endswith(".zip"))
    if not ids:
        fail("no dance archives")
    for dance in ids:
        paths = {kind: os.path.join(store, kind, dance + ext) for kind, ext in KINDS.items()}
        for kind, path in paths.items():
            if not os.path.isfile(path):
                fail(f"missing {path}")
            if os.path.getsize(path) >= DOWNLOAD_LIMIT:
                fail(f"{path} is over the download limit")
        with zipfile.ZipFile(paths["animation_password_zip"]) as z:
            names = z.namelist()
            if names != [dance + ".fbx"]:
                fail(f"{dance}.zip holds {names}")
            size = len(z.read(names[0], pwd=password))
        sound, seconds = streams(paths["sound"])
        kinds = {(s["codec_type"], s["codec_name"]) for s in sound}
        if not any(t == "video" for t, _ in kinds) or ("audio", "aac") not in kinds:
            fail(f"{dance} sound tracks {sorted(kinds)}")
        preview, preview_seconds = streams(paths["preview"])
        if not any(s["codec_type"] == "video" for s in preview):
            fail(f"{dance} preview has no video")
        print(f"ok   {dance}: archive {os.path.getsize(paths['animation_password_zip'])} bytes "
              f"({size} unpacked), sound {seconds:.2f} s {os.path.getsize(paths['sound'])} bytes, "
              f"preview {preview_seconds:.2f} s {os.path.getsize(paths['preview'])} bytes, "
              f"cover {os.path.getsize(paths['cover'])} bytes")
    total = 0
    for folder, _, files in os.walk(resources):
        for name in files:
            if name.endswith((".fbx", ".png", ".mp4", ".zip")):
                total += os.path.getsize(os.path.join(folder, name))
    print(f"ok   media below {resources}: {total} bytes in total")


if __name__ == "__main__":
    main(sys.argv[1])
