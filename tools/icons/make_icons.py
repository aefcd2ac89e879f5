#!/usr/bin/env python3
"""Writes the app's icons as SVG files into resources/images/.

Every icon is our own drawing: simple outlines on a 24 x 24 grid, 2-point round strokes in
black. The UI draws SVG icons as template images, so their colour comes from the view that
shows them (white on buttons, the tint on tab bars). "Active" tab icons are the filled forms.

Run: python3 tools/icons/make_icons.py   (no third-party modules)
"""
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "images")

STROKE = 'fill="none" stroke="black" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'
FILL = 'fill="black"'


def svg(body, size=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}\n</svg>\n')


def s(d):
    return f'<path d="{d}" {STROKE}/>'


def f(d):
    return f'<path d="{d}" {FILL}/>'


def circle(cx, cy, r, filled=False):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" {FILL if filled else STROKE}/>'


def label(text, x=12, y=16, size=8):
    # Digits drawn as text; librsvg sets them with the system font (Inter).
    return (f'<text x="{x}" y="{y}" font-family="Inter" font-weight="700" font-size="{size}" '
            f'text-anchor="middle" {FILL}>{text}</text>')


def cut_out(shape, stroke_path):
    """The shape with a stroked path cut out of it (template icons show alpha only)."""
    return ('<mask id="cut"><rect width="24" height="24" fill="white"/>'
            f'<path d="{stroke_path}" fill="none" stroke="black" stroke-width="2" '
            'stroke-linecap="round" stroke-linejoin="round"/></mask>'
            f'<g mask="url(#cut)">{shape}</g>')


BOLT = "M13 2 L5 13 H11 L10 22 L19 10 H13 Z"
PERSON_HEAD = (12, 8, 4)
PERSON_BODY = "M4 21 C4 16.6 7.6 14 12 14 C16.4 14 20 16.6 20 21"
STOPWATCH = circle(12, 13, 8) + s("M12 9 V13 L14.5 15.5") + s("M10 2 H14") + s("M12 2 V5")

ICONS = {
    # closing, confirming, moving on
    "picClear": s("M6 6 L18 18 M18 6 L6 18"),
    "picArrowBack": s("M15 5 L8 12 L15 19"),
    "picRight": s("M9 5 L16 12 L9 19"),
    "picCheckmarkInCircle": circle(12, 12, 9) + s("M8 12.5 L11 15.5 L16.5 9.5"),
    "picTrash": s("M4 7 H20 M9 7 V4.5 H15 V7 M6.5 7 L7.5 20 H16.5 L17.5 7 M10 11 V16 M14 11 V16"),
    # camera
    "picShot": circle(12, 12, 10) + circle(12, 12, 7, filled=True),
    "picFlip": s("M4 10 A8 8 0 0 1 18.5 7 M18.5 3 V7 H14.5 M20 14 A8 8 0 0 1 5.5 17 "
                 "M5.5 21 V17 H9.5"),
    "picRetakePhoto": s("M20 12 A8 8 0 1 1 17.7 6.3 M18 2.5 V6.5 H14"),
    "picTimerOff": STOPWATCH + s("M4 4 L20 22"),
    "picTimer5s": circle(12, 13, 8) + s("M10 2 H14") + label("5", 12, 16.2, 9),
    "picTimer10s": circle(12, 13, 8) + s("M10 2 H14") + label("10", 12, 15.8, 7.5),
    "picFlashOn": s(BOLT),
    "picFlashOff": s(BOLT) + s("M4 3 L20 21"),
    "picFlashAuto": s("M11 2 L4 12 H9 L8 20 L15 10 H10 Z") + label("A", 19, 21, 8),
    # sound
    "picVolumeOn": s("M4 9 H8 L13 5 V19 L8 15 H4 Z M16.5 9 A4 4 0 0 1 16.5 15 "
                     "M19 6.5 A8 8 0 0 1 19 17.5"),
    "picVolumeOff": s("M4 9 H8 L13 5 V19 L8 15 H4 Z M16.5 9.5 L21 14.5 M21 9.5 L16.5 14.5"),
    "picVolumeButtonOn": f("M4 9 H8 L13 5 V19 L8 15 H4 Z") + s("M16.5 9 A4 4 0 0 1 16.5 15 "
                                                              "M19 6.5 A8 8 0 0 1 19 17.5"),
    "picVolumeButtonOff": f("M4 9 H8 L13 5 V19 L8 15 H4 Z") + s("M16.5 9.5 L21 14.5 "
                                                               "M21 9.5 L16.5 14.5"),
    # sharing
    "picShareVideo": s("M12 3 V15 M7.5 7.5 L12 3 L16.5 7.5 M5 12 V20 H19 V12"),
    "picInstagram": '<rect x="3" y="3" width="18" height="18" rx="5" ' + STROKE + '/>'
                    + circle(12, 12, 4) + circle(17.3, 6.7, 1, filled=True),
    "picInstagramBack": '<rect x="1" y="1" width="22" height="22" rx="6" ' + FILL + '/>',
    # avatars
    "picAddAvatar": circle(*PERSON_HEAD) + s(PERSON_BODY) + s("M19 3 V9 M16 6 H22"),
    "picFailedAvatar": circle(*PERSON_HEAD) + s(PERSON_BODY) + s("M17 2.5 L22 7.5 M22 2.5 L17 7.5"),
    "picReadyIcon": cut_out(circle(12, 12, 10, filled=True), "M7.5 12.5 L10.5 15.5 L16.5 9"),
    "picProcessingIcon": circle(12, 12, 9) + s("M12 7 V12 L15.5 14"),
    # scanning poses
    "picFaceFront": '<ellipse cx="12" cy="11" rx="6.5" ry="8" ' + STROKE + '/>'
                    + circle(9.5, 10, 0.8, filled=True) + circle(14.5, 10, 0.8, filled=True)
                    + s("M12 11 V13.5 M10 16 Q12 17.2 14 16"),
    "picFaceProfile": s("M9 3 C14 3 17 6 17 10 L19 13 L17 14 V17 C17 19 15 20 13 20 L12 22 "
                        "M9 3 C6 3 5 6 5 9 C5 13 7 15 8 17 V22"),
    "picBodyFront": circle(12, 4.5, 2.5) + s("M12 7.5 V15 M12 9.5 L6 12.5 M12 9.5 L18 12.5 "
                                             "M12 15 L8.5 22 M12 15 L15.5 22"),
    "picBodyBack": circle(12, 4.5, 2.5, filled=True) + s("M12 7.5 V15 M12 9.5 L6 12.5 "
                                                         "M12 9.5 L18 12.5 M12 15 L8.5 22 "
                                                         "M12 15 L15.5 22"),
}

# Tab bar: outline when normal, filled when active.
TABS = {
    "Catalog": ('<rect x="3" y="3" width="7.5" height="7.5" rx="2" {}/>'
                '<rect x="13.5" y="3" width="7.5" height="7.5" rx="2" {}/>'
                '<rect x="3" y="13.5" width="7.5" height="7.5" rx="2" {}/>'
                '<rect x="13.5" y="13.5" width="7.5" height="7.5" rx="2" {}/>'),
    "Avatars": ('<circle cx="12" cy="8" r="4" {}/>'
                '<path d="M4 21 C4 16.6 7.6 14 12 14 C16.4 14 20 16.6 20 21 Z" {}/>'),
    "Settings": ('<path fill-rule="evenodd" d="M12 2.5 L14 5 L17.2 4.4 L17.8 7.6 L20.8 9 '
                 'L19.6 12 L20.8 15 L17.8 16.4 L17.2 19.6 L14 19 L12 21.5 L10 19 L6.8 19.6 '
                 'L6.2 16.4 L3.2 15 L4.4 12 L3.2 9 L6.2 7.6 L6.8 4.4 L10 5 Z '
                 'M15 12 A3 3 0 1 0 9 12 A3 3 0 1 0 15 12 Z" {}/>'),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    written = 0
    for name, body in ICONS.items():
        with open(os.path.join(OUT, name + ".svg"), "w") as out:
            out.write(svg(body))
        written += 1
    for tab, template in TABS.items():
        count = template.count("{}")
        for state, style in (("Normal", STROKE), ("Active", FILL)):
            args = [style] * count
            with open(os.path.join(OUT, f"picTab{tab}{state}.svg"), "w") as out:
                out.write(svg(template.format(*args)))
            written += 1
    print(f"{written} icons in {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
