#!/usr/bin/python3
"""Pictures and music of the preset dances (numpy + Pillow, no randomness beyond fixed seeds).

Run: media.py cover <style> <out.png>
     media.py music <style> <out.wav>
The dance list with tempo, length and palette lives in DANCES below; make_all.sh reads it
through `media.py list`.
"""
import math
import sys
import wave

import numpy as np
from PIL import Image

RATE = 44100

# id suffix -> (bpm, seconds, key root in Hz, chord progression, palette top/bottom/accent)
DANCES = {
    "groove": dict(bpm=120.0, seconds=16.0, root=110.0, chords=[(0, "m"), (-4, ""), (3, ""), (-2, "")],
                   palette=((0.23, 0.07, 0.42), (0.85, 0.25, 0.55), (1.0, 0.78, 0.35))),
    "sway": dict(bpm=90.0, seconds=16.0, root=146.83, chords=[(0, ""), (-3, "m"), (-7, ""), (-5, "")],
                 palette=((0.03, 0.12, 0.35), (0.10, 0.62, 0.66), (0.75, 0.95, 0.90))),
    "bounce": dict(bpm=128.0, seconds=15.0, root=82.41, chords=[(0, "m"), (-4, ""), (3, ""), (-2, "")],
                   palette=((0.45, 0.06, 0.06), (0.98, 0.55, 0.12), (1.0, 0.95, 0.55))),
}


# ---------------------------------------------------------------- pictures

def cover(style, path, width=720, height=1280):
    top, bottom, accent = (np.array(c) for c in DANCES[style]["palette"])
    y = np.linspace(0.0, 1.0, height)[:, None, None]
    img = np.broadcast_to(top * (1.0 - y) + bottom * y, (height, width, 3)).copy()
    # floor: a darker band with a soft horizon where the avatar stands
    horizon = 0.72
    floor = np.clip((y - horizon) / 0.04, 0.0, 1.0)
    img = img * (1.0 - 0.35 * floor)
    # soft light discs above the horizon
    rng = np.random.default_rng(sum(map(ord, style)))
    yy, xx = np.mgrid[0:height, 0:width]
    for _ in range(14):
        cx, cy = rng.uniform(0, width), rng.uniform(0, height * horizon)
        r = rng.uniform(25, 110)
        strength = rng.uniform(0.10, 0.28)
        d = np.sqrt((xx - cx) ** 2 + (yy - cy) ** 2)
        disc = np.clip((r - d) / 6.0, 0.0, 1.0)[:, :, None] * strength
        img = img * (1.0 - disc) + accent * disc
    # spotlight on the floor
    spot = np.exp(-(((xx - width / 2) / (width * 0.35)) ** 2 + ((yy - height * 0.86) / (height * 0.07)) ** 2))
    img = img + (accent * 0.25) * spot[:, :, None]
    rgb = (np.clip(img, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(path, optimize=True)


# ---------------------------------------------------------------- music

def note(root, semitones):
    return root * 2.0 ** (semitones / 12.0)


def envelope(n, attack, decay):
    t = np.arange(n) / RATE
    return np.minimum(t / max(attack, 1e-4), 1.0) * np.exp(-t / decay)


def place(track, start, sound):
    i = int(round(start * RATE))
    if i >= len(track):
        return
    end = min(len(track), i + len(sound))
    track[i:end] += sound[:end - i]


def kick():
    n = int(0.35 * RATE)
    t = np.arange(n) / RATE
    freq = 45.0 + 85.0 * np.exp(-t / 0.04)
    return np.sin(2 * np.pi * np.cumsum(freq) / RATE) * envelope(n, 0.002, 0.12)


def noise_hit(rng, seconds, decay, brightness):
    n = int(seconds * RATE)
    x = rng.standard_normal(n)
    if brightness > 0:  # crude high-pass: difference of samples
        for _ in range(brightness):
            x = np.diff(x, prepend=0.0)
        x /= np.abs(x).max()
    return x * envelope(n, 0.001, decay)


def tone(freq, seconds, kind, attack=0.01, decay=0.3):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    phase = freq * t
    if kind == "saw":
        w = 2.0 * (phase - np.floor(phase + 0.5))
    elif kind == "square":
        w = np.sign(np.sin(2 * np.pi * phase)) * 0.6
    else:
        w = np.sin(2 * np.pi * phase)
    release = np.clip((seconds - t) / 0.02, 0.0, 1.0)
    return w * envelope(n, attack, decay) * release


def smooth(x, taps):
    return np.convolve(x, np.ones(taps) / taps, mode="same")


def chord_notes(root, offset, quality):
    third = 3 if quality == "m" else 4
    return [note(root * 2, offset), note(root * 2, offset + third), note(root * 2, offset + 7)]


def music(style, path):
    d = DANCES[style]
    beat = 60.0 / d["bpm"]
    seconds = d["seconds"]
    n = int(round(seconds * RATE))
    drums, bass, pad = np.zeros(n), np.zeros(n), np.zeros(n)
    rng = np.random.default_rng(7)
    beats = int(round(seconds / beat))
    k = kick()
    for b in range(beats):
        t = b * beat
        if style != "sway" or b % 2 == 0:
            place(drums, t, k * 0.9)
        if b % 2 == 1:
            place(drums, t, noise_hit(rng, 0.25, 0.07 if style != "sway" else 0.12, 1) * 0.45)
        hats = 4 if style == "bounce" else 2
        for h in range(hats):
            if style == "sway" and h == 0:
                continue
            place(drums, t + h * beat / hats, noise_hit(rng, 0.06, 0.015, 3) * (0.22 if h % 2 else 0.14))
        bar = b // 4
        offset, quality = d["chords"][bar % len(d["chords"])]
        root = note(d["root"] / 2, offset)
        if style == "groove":
            for e, step in enumerate((0, 12, 0, 7)):
                if b % 2 == 1 and e == 3:
                    continue
                place(bass, t + e * beat / 4, tone(note(root, step), beat / 4 * 0.9, "square", 0.005, 0.12) * 0.5)
        elif style == "bounce":
            for e in range(2):
                place(bass, t + (e + 0.5) * beat / 2 - beat / 4, tone(root, beat / 2 * 0.8, "saw", 0.004, 0.1) * 0.55)
        else:
            if b % 2 == 0:
                place(bass, t, tone(root, beat * 1.9, "sine", 0.02, 0.8) * 0.8)
        if b % 4 == 0:
            bar_len = 4 * beat
            for f in chord_notes(d["root"], offset, quality):
                for detune in (0.997, 1.003):
                    place(pad, t, tone(f * detune, bar_len, "saw" if style != "sway" else "sine",
                                       0.05 if style != "sway" else 0.4, 2.5) * 0.09)
    bass = smooth(bass, 6)
    pad = smooth(pad, 12 if style != "sway" else 4)
    mix = drums * 0.9 + bass * 0.8 + pad
    # slight stereo: pad and hats wider than kick and bass
    left = mix + 0.15 * smooth(pad, 3)
    right = mix - 0.15 * smooth(pad, 3)
    stereo = np.stack([left, right], axis=1)
    stereo /= np.abs(stereo).max() * 1.05
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((stereo * 32767.0).astype("<i2").tobytes())


def main(argv):
    if argv[0] == "list":
        for style, d in DANCES.items():
            print(style, f"{d['bpm']:g}", f"{d['seconds']:g}")
    elif argv[0] == "cover":
        cover(argv[1], argv[2])
    elif argv[0] == "music":
        music(argv[1], argv[2])
    else:
        raise SystemExit(f"unknown command {argv[0]}")


if __name__ == "__main__":
    main(sys.argv[1:])
