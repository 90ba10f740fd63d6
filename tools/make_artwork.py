#!/usr/bin/python3
"""Draw the Tovrane editor artwork and write it into resources/.

GENERATED FILES: resources/BG.png, KNOB.png, TIME.png, SW.png, VU.png and their @2x variants
are written by this tool; do not edit them by hand. Regenerate them with

    /usr/bin/python3 tools/make_artwork.py

and look at the whole editor at its default values (1x, 0.6x, 2.4x and native 2x) with

    /usr/bin/python3 tools/make_artwork.py --preview /tmp/tovrane-preview.png

Needs Debian's python3-cairo and fonts-roboto-unhinted. The output is deterministic: the
same packages give byte-identical files.

Every image is vector-drawn with cairo; the @2x files are drawn from the same geometry at
twice the scale, not enlarged. Light falls from the top left everywhere: bevels are bright on
their upper-left edges, shadows fall to the lower right, and shading does not turn with a knob.
Before writing, the tool derives each control's rectangle from its position and frame size and
refuses to write if a frame is too large, rectangles overlap or one leaves the editor.
"""

import argparse
import math
import os
import re
import subprocess
import sys

import cairo

EDITOR_W, EDITOR_H = 815, 331

# Frame sizes in editor units (1x pixels). A 1x frame of the knob and meter strips stays within
# 32 KiB of PNG rows (KNOB: 90 x (1 + 90 x 4) bytes, VU: 73 x (1 + 148 x 3)), so that deflate
# finds each row again in the frame before: the 1x strips compress to a fraction.
KNOB_W, KNOB_H = 90, 90
TIME_W, TIME_H = 90, 82
SW_W, SW_H = 48, 50
VU_W, VU_H = 148, 73

STRIPS = {
    # name: (frame width, frame height, largest width, largest height)
    "KNOB": (KNOB_W, KNOB_H, 120, 131),
    "TIME": (TIME_W, TIME_H, 120, 149),
    "SW": (SW_W, SW_H, None, None),
    "VU": (VU_W, VU_H, 163, 152),
}

# The editor's control table is the plug-in's own (TovraneEditor.h): its rows give each
# control's position, strip, frame count and slot. The panel names each slot and shows the
# frame of its default value in the preview.
CONTROL_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TovraneEditor.h")
SLOTS = {
    "kInputGain": ("Input Gain", 65),
    "kOutput": ("Output", 40),
    "kThreshold": ("Threshold", 0),
    "kDCThreshold": ("DC Threshold", 40),
    "kSidechainFilter": ("Sidechain Filter", 0),
    "kMix": ("Mix", 80),
    "kTimeConstant": ("Time Constant", 0),
    "kBypass": ("Bypass", 1),
    "kExternalSidechain": ("External Sidechain", 0),
    "kMeter": ("Meter", 100),
}
CONTROL_ROW = re.compile(r'^\s*\{ControlKind::(\w+),\s*(\d+),\s*(\d+),\s*"(\w+)\.png",\s*(\d+),'
                         r'\s*(\w+),\s*[\d.]+\},')


def read_control_table(path=CONTROL_TABLE):
    """(title, x, y, strip, default frame) per control, and the frame count of each strip."""
    controls, frames = [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = CONTROL_ROW.match(line)
            if not m:
                continue
            _, x, y, strip, n, slot = m.groups()
            if frames.setdefault(strip, int(n)) != int(n):
                raise SystemExit(f"make_artwork: {strip} has two frame counts in {path}")
            title, default_frame = SLOTS[slot]
            controls.append((title, int(x), int(y), strip, default_frame))
    if not controls:
        raise SystemExit(f"make_artwork: no control rows in {path}")
    return controls, frames


CONTROLS, FRAMES = read_control_table()

TIME_SETTINGS = [
    ("0.2ms", "0.3sec"),
    ("0.2ms", "0.8sec"),
    ("0.4ms", "2sec"),
    ("0.8ms", "5sec"),
    ("0.2ms", "Auto"),
    ("0.4ms", "Auto"),
]

# Top edge of the darker deck that carries the lower row.
DECK_Y = 174.0

# Pointer sweep of the continuous knobs, degrees clockwise from twelve o'clock.
KNOB_SWEEP = (-135.0, 135.0)
# Pointer angles of the six time-constant settings.
TIME_ANGLES = [-120.0 + 48.0 * k for k in range(6)]
# Needle sweep of the meter, gain factor 0 to gain factor 1.
VU_SWEEP = (-43.0, 43.0)
VU_MARKS_DB = [0, 1, 2, 3, 6, 10, 20]

FONT_FILES = {
    "Roboto": "Roboto-Regular.ttf",
    "Roboto Medium": "Roboto-Medium.ttf",
    "Roboto Light": "Roboto-Light.ttf",
}

# Type sizes in editor units: control titles, scale figures.
TITLE_SIZE = 11.0
SCALE_SIZE = 9.0

# Palette.
PANEL_HI = (0.165, 0.285, 0.295)
PANEL_LO = (0.098, 0.180, 0.190)
LEGEND = (0.925, 0.890, 0.800)
LEGEND_DIM = (0.925, 0.890, 0.800, 0.72)
COPPER = (0.880, 0.560, 0.260)
INK = (0.160, 0.140, 0.120)
FACE_HI = (0.965, 0.930, 0.835)
FACE_LO = (0.900, 0.845, 0.720)
METER_RED = (0.720, 0.230, 0.160)


# ---------------------------------------------------------------------------------------------
# Geometry checks


def rectangles():
    """Each control's rectangle (x0, y0, x1, y1), right and bottom edges outside."""
    rects = []
    for title, x, y, strip, _ in CONTROLS:
        w, h = STRIPS[strip][0], STRIPS[strip][1]
        rects.append((title, (x, y, x + w, y + h)))
    return rects


def check_layout():
    problems = []
    for name, (w, h, max_w, max_h) in STRIPS.items():
        n = FRAMES.get(name, 0)
        if max_w is not None and w > max_w:
            problems.append(f"{name} frames are {w} wide, at most {max_w} fit")
        if max_h is not None and h > max_h:
            problems.append(f"{name} frames are {h} tall, at most {max_h} fit")
        if w <= 0 or h <= 0 or n <= 0:
            problems.append(f"{name} has an empty frame")
    rects = rectangles()
    for title, (x0, y0, x1, y1) in rects:
        if x0 < 0 or y0 < 0 or x1 > EDITOR_W or y1 > EDITOR_H:
            problems.append(f"{title} {(x0, y0, x1, y1)} leaves the {EDITOR_W} x {EDITOR_H} editor")
    for i, (ta, a) in enumerate(rects):
        for tb, b in rects[i + 1 :]:
            if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                problems.append(f"{ta} {a} overlaps {tb} {b}")
    return problems


def check_fonts():
    problems = []
    for family, filename in FONT_FILES.items():
        try:
            found = subprocess.run(
                ["fc-match", "-f", "%{file}", family], capture_output=True, text=True, check=True
            ).stdout
        except (OSError, subprocess.CalledProcessError) as err:
            return [f"fc-match failed: {err}"]
        if os.path.basename(found) != filename:
            problems.append(f'font "{family}" resolves to {found or "nothing"}, not {filename}')
    if problems:
        problems.append("install Debian's fonts-roboto-unhinted")
    return problems


# ---------------------------------------------------------------------------------------------
# Drawing helpers. All coordinates are editor units; the context carries the pixel scale.


def font_options():
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_NONE)
    fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
    return fo


def new_surface(w, h, s, opaque=False):
    fmt = cairo.FORMAT_RGB24 if opaque else cairo.FORMAT_ARGB32
    surf = cairo.ImageSurface(fmt, int(round(w * s)), int(round(h * s)))
    ctx = cairo.Context(surf)
    ctx.scale(s, s)
    ctx.set_font_options(font_options())
    return surf, ctx


def rgba(ctx, c, a=None):
    if len(c) == 4:
        ctx.set_source_rgba(*c)
    elif a is None:
        ctx.set_source_rgb(*c)
    else:
        ctx.set_source_rgba(c[0], c[1], c[2], a)


def polar(cx, cy, r, deg):
    """Point at radius r and angle deg (clockwise from twelve o'clock)."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def radial_line(ctx, cx, cy, r0, r1, deg, width, dx=0.0, dy=0.0):
    """Stroke, in the current source, the line from radius r0 to r1 at angle deg."""
    x0, y0 = polar(cx, cy, r0, deg)
    x1, y1 = polar(cx, cy, r1, deg)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(width)
    ctx.move_to(x0 + dx, y0 + dy)
    ctx.line_to(x1 + dx, y1 + dy)
    ctx.stroke()


def set_font(ctx, family, size):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def text_width(ctx, txt, tracking=0.0):
    if tracking == 0.0:
        return ctx.text_extents(txt).x_advance
    return sum(ctx.text_extents(ch).x_advance for ch in txt) + tracking * (len(txt) - 1)


def draw_text(ctx, txt, x, y, family="Roboto", size=9.0, color=LEGEND, align="center",
              tracking=0.0, middle=False):
    """Text with its baseline at y (or its cap height centred on y when middle is set)."""
    set_font(ctx, family, size)
    if middle:
        y += ctx.text_extents("H").height / 2.0
    w = text_width(ctx, txt, tracking)
    if align == "center":
        x -= w / 2.0
    elif align == "right":
        x -= w
    rgba(ctx, color)
    if tracking == 0.0:
        ctx.move_to(x, y)
        ctx.show_text(txt)
        return w
    for ch in txt:
        ctx.move_to(x, y)
        ctx.show_text(ch)
        x += ctx.text_extents(ch).x_advance + tracking
    return w


def soft_shadow(ctx, cx, cy, r, spread, alpha):
    """A round shadow that fades out over `spread` outside radius r."""
    g = cairo.RadialGradient(cx, cy, max(r - spread, 0.0), cx, cy, r + spread)
    g.add_color_stop_rgba(0.0, 0, 0, 0, alpha)
    g.add_color_stop_rgba(0.45, 0, 0, 0, alpha * 0.55)
    g.add_color_stop_rgba(1.0, 0, 0, 0, 0.0)
    ctx.set_source(g)
    ctx.arc(cx, cy, r + spread, 0, 2 * math.pi)
    ctx.fill()


def lit_linear(cx, cy, r, hi, lo):
    """A gradient across a round part of radius r, colour hi at the upper left, lo opposite."""
    d = r * 0.7071
    g = cairo.LinearGradient(cx - d, cy - d, cx + d, cy + d)
    g.add_color_stop_rgb(0.0, *hi)
    g.add_color_stop_rgb(1.0, *lo)
    return g


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def bevel_ring(ctx, cx, cy, r, width, hi_a, lo_a):
    """A rim lit from the upper left: bright there, dark at the lower right."""
    g = cairo.LinearGradient(cx - r * 0.7071, cy - r * 0.7071, cx + r * 0.7071, cy + r * 0.7071)
    g.add_color_stop_rgba(0.0, 1, 1, 1, hi_a)
    g.add_color_stop_rgba(0.5, 1, 1, 1, 0.0)
    g.add_color_stop_rgba(0.5, 0, 0, 0, 0.0)
    g.add_color_stop_rgba(1.0, 0, 0, 0, lo_a)
    ctx.set_source(g)
    ctx.set_line_width(width)
    ctx.arc(cx, cy, r - width / 2.0, 0, 2 * math.pi)
    ctx.stroke()


# ---------------------------------------------------------------------------------------------
# Knobs


KNOB_R = 27.0  # skirt radius
KNOB_CAP_R = 19.0  # metal cap radius


def knob_angle(k):
    lo, hi = KNOB_SWEEP
    return lo + (hi - lo) * k / 80.0


def draw_knob_skirt(ctx, cx, cy, r):
    """The dark satin body of a knob with its shadow on the panel, to the lower right."""
    soft_shadow(ctx, cx + 2.0, cy + 3.0, r, 3.0, 0.55)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source(lit_linear(cx, cy, r, (0.30, 0.31, 0.31), (0.07, 0.075, 0.08)))
    ctx.fill()
    bevel_ring(ctx, cx, cy, r, 1.3, 0.38, 0.5)


def draw_knob_body(ctx, cx, cy, angle):
    draw_knob_skirt(ctx, cx, cy, KNOB_R)
    # Cap: brushed nickel, raised a step above the skirt.
    ctx.arc(cx, cy, KNOB_CAP_R, 0, 2 * math.pi)
    ctx.set_source(lit_linear(cx, cy, KNOB_CAP_R, (0.93, 0.935, 0.93), (0.50, 0.52, 0.53)))
    ctx.fill()
    bevel_ring(ctx, cx, cy, KNOB_CAP_R, 1.1, 0.7, 0.45)
    # Pointer: a copper line on the skirt, an engraved line on the cap (a light lower-right lip,
    # then the dark groove).
    rgba(ctx, COPPER)
    radial_line(ctx, cx, cy, KNOB_CAP_R + 2.2, KNOB_R - 2.0, angle, 2.6)
    ctx.set_source_rgba(1, 1, 1, 0.55)
    radial_line(ctx, cx, cy, 5.0, KNOB_CAP_R - 3.0, angle, 2.0, 0.5, 0.6)
    ctx.set_source_rgba(0.08, 0.08, 0.09, 0.9)
    radial_line(ctx, cx, cy, 5.0, KNOB_CAP_R - 3.0, angle, 2.0)


# ---------------------------------------------------------------------------------------------
# Time-constant selector: a bar knob on a round base


TIME_BASE_R = 21.0


def draw_time_knob(ctx, cx, cy, angle):
    draw_knob_skirt(ctx, cx, cy, TIME_BASE_R)

    # The bar: a ridge from the tail to the pointed tip, two flat facets that take the light
    # by the way they face it, so the shading stays true as the bar turns.
    tip, tail, half_w, front_w = 25.5, 18.5, 6.5, 2.2
    ux, uy = math.sin(math.radians(angle)), -math.cos(math.radians(angle))  # towards the tip
    nx, ny = -uy, ux  # to the bar's right

    def pt(along, across, dx=0.0, dy=0.0):
        return (cx + ux * along + nx * across + dx, cy + uy * along + ny * across + dy)

    def outline(dx=0.0, dy=0.0):
        ctx.new_path()
        ctx.move_to(*pt(tip, 0.0, dx, dy))
        ctx.line_to(*pt(tip - 4.0, front_w, dx, dy))
        ctx.line_to(*pt(-tail + half_w, half_w, dx, dy))
        ctx.arc(*pt(-tail + half_w, 0.0, dx, dy), half_w,
                math.atan2(ny, nx), math.atan2(ny, nx) + math.pi)
        ctx.line_to(*pt(tip - 4.0, -front_w, dx, dy))
        ctx.close_path()

    outline(1.8, 2.6)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.fill()
    light = (-0.7071, -0.7071)
    for side in (1.0, -1.0):
        facing = (nx * side) * light[0] + (ny * side) * light[1]
        level = 0.70 + 0.24 * facing
        ctx.save()
        outline()
        ctx.clip()
        ctx.new_path()
        ctx.move_to(*pt(tip + 1.0, 0.0))
        ctx.line_to(*pt(tip + 1.0, side * 9.0))
        ctx.line_to(*pt(-tail - 1.0, side * 9.0))
        ctx.line_to(*pt(-tail - 1.0, 0.0))
        ctx.close_path()
        ctx.set_source_rgb(level, level * 1.005, level * 1.01)
        ctx.fill()
        ctx.restore()
    outline()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(0.04, 0.04, 0.05, 0.6)
    ctx.stroke()
    # Index line along the ridge, towards the tip.
    rgba(ctx, COPPER)
    radial_line(ctx, cx, cy, 7.0, tip - 3.5, angle, 1.8)


# ---------------------------------------------------------------------------------------------
# Toggle switch: a lever in a hex nut, up for on


def draw_switch(ctx, cx, cy, on):
    # Hex nut.
    soft_shadow(ctx, cx + 1.5, cy + 2.2, 11.0, 3.0, 0.5)
    ctx.new_path()
    for i in range(6):
        x, y = polar(cx, cy, 12.0, 30.0 + 60.0 * i)
        ctx.line_to(x, y)
    ctx.close_path()
    ctx.set_source(lit_linear(cx, cy, 12.0, (0.86, 0.87, 0.87), (0.36, 0.38, 0.39)))
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.stroke()
    # Bushing.
    ctx.arc(cx, cy, 7.0, 0, 2 * math.pi)
    ctx.set_source(lit_linear(cx, cy, 7.0, (0.45, 0.47, 0.48), (0.92, 0.93, 0.93)))
    ctx.fill()
    ctx.arc(cx, cy, 4.6, 0, 2 * math.pi)
    ctx.set_source_rgb(0.06, 0.06, 0.07)
    ctx.fill()
    # Lever, foreshortened towards the viewer: base at the bushing, tip up or down.
    d = -1.0 if on else 1.0
    tip_y = cy + d * 19.0
    # Lever shadow on the panel.
    ctx.save()
    ctx.translate(2.4, 3.0)
    ctx.move_to(cx - 2.6, cy)
    ctx.line_to(cx - 4.0, tip_y)
    ctx.line_to(cx + 4.0, tip_y)
    ctx.line_to(cx + 2.6, cy)
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc(cx, tip_y, 5.2, 0, 2 * math.pi)
    ctx.restore()
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    ctx.move_to(cx - 2.6, cy)
    ctx.line_to(cx - 3.6, tip_y)
    ctx.line_to(cx + 3.6, tip_y)
    ctx.line_to(cx + 2.6, cy)
    ctx.close_path()
    g = cairo.LinearGradient(cx - 4, 0, cx + 4, 0)
    g.add_color_stop_rgb(0.0, 0.95, 0.95, 0.94)
    g.add_color_stop_rgb(0.35, 0.80, 0.81, 0.81)
    g.add_color_stop_rgb(1.0, 0.38, 0.40, 0.41)
    ctx.set_source(g)
    ctx.fill()
    # Tip.
    ctx.arc(cx, tip_y, 5.2, 0, 2 * math.pi)
    ctx.set_source(lit_linear(cx, tip_y, 5.2, (1.0, 1.0, 0.99), (0.40, 0.42, 0.43)))
    ctx.fill()
    ctx.arc(cx - 1.6, tip_y - 1.7, 1.5, 0, 2 * math.pi)
    ctx.set_source_rgba(1, 1, 1, 0.8)
    ctx.fill()


# ---------------------------------------------------------------------------------------------
# Gain-reduction meter


VU_PIVOT = (VU_W / 2.0, VU_H + 36.0)
VU_SCALE_R = 82.0
VU_PLATE_Y = 61.0


def vu_angle(factor):
    lo, hi = VU_SWEEP
    return lo + (hi - lo) * factor


def draw_vu_face(ctx):
    """Everything of a meter frame but the needle, at the origin."""
    g = cairo.LinearGradient(0, 0, 0, VU_H)
    g.add_color_stop_rgb(0.0, *FACE_HI)
    g.add_color_stop_rgb(1.0, *FACE_LO)
    ctx.set_source(g)
    ctx.rectangle(0, 0, VU_W, VU_H)
    ctx.fill()
    cx, cy = VU_PIVOT
    r = VU_SCALE_R
    # Heavy reduction band, 10 dB to full reduction.
    ctx.set_line_width(3.0)
    rgba(ctx, METER_RED)
    a0 = math.radians(vu_angle(0.0) - 90.0)
    a1 = math.radians(vu_angle(10 ** (-10 / 20.0)) - 90.0)
    ctx.arc(cx, cy, r - 1.5, a0, a1)
    ctx.stroke()
    # Main arc.
    ctx.set_line_width(1.2)
    rgba(ctx, INK)
    ctx.arc(cx, cy, r - 4.0, math.radians(vu_angle(0.0) - 90.0), math.radians(vu_angle(1.0) - 90.0))
    ctx.stroke()
    # Minor ticks every 0.05 of the factor.
    ctx.set_source_rgba(*INK, 0.55)
    for i in range(21):
        radial_line(ctx, cx, cy, r - 4.0, r - 0.5, vu_angle(i / 20.0), 1.0)
    # dB marks, and full reduction at the left end.
    rgba(ctx, INK)
    for db in VU_MARKS_DB + [None]:
        a = vu_angle(0.0 if db is None else 10 ** (-db / 20.0))
        rgba(ctx, INK)
        radial_line(ctx, cx, cy, r - 4.0, r + 4.5, a, 1.4)
        tx, ty = polar(cx, cy, r + 11.5, a)
        if db is None:
            draw_text(ctx, "\u221e", tx, ty, "Roboto Medium", 10.5, INK, middle=True)
        else:
            draw_text(ctx, str(db), tx, ty, "Roboto Medium", 9.5, INK, middle=True)
    draw_text(ctx, "dB", cx, 47.0, "Roboto Medium", 9.0, INK, middle=True)


def draw_vu_needle(ctx, factor):
    cx, cy = VU_PIVOT
    a = vu_angle(factor)
    # Shadow on the face, to the lower right, then the needle.
    ctx.set_source_rgba(0.25, 0.18, 0.10, 0.22)
    radial_line(ctx, cx, cy, 30.0, VU_SCALE_R + 1.0, a, 1.6, 1.6, 2.4)
    ctx.set_source_rgb(0.10, 0.09, 0.09)
    radial_line(ctx, cx, cy, 30.0, VU_SCALE_R + 1.0, a, 1.4)


def draw_vu_cover(ctx):
    """The plate that hides the pivot, and the lip of the window along the top and left."""
    top = VU_PLATE_Y
    # The plate's shadow on the face, then the plate, lit from above.
    g = cairo.LinearGradient(0, top - 4.0, 0, top)
    g.add_color_stop_rgba(0, 0.25, 0.18, 0.10, 0.0)
    g.add_color_stop_rgba(1, 0.25, 0.18, 0.10, 0.30)
    ctx.set_source(g)
    ctx.rectangle(0, top - 4.0, VU_W, 4.0)
    ctx.fill()
    g = cairo.LinearGradient(0, top, 0, VU_H)
    g.add_color_stop_rgb(0, 0.25, 0.26, 0.27)
    g.add_color_stop_rgb(1, 0.09, 0.095, 0.10)
    ctx.set_source(g)
    ctx.rectangle(0, top, VU_W, VU_H - top)
    ctx.fill()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(1, 1, 1, 0.30)
    ctx.move_to(0, top + 0.5)
    ctx.line_to(VU_W, top + 0.5)
    ctx.stroke()
    # Inner shadow of the bezel lip.
    g = cairo.LinearGradient(0, 0, 0, 7)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.45)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.0)
    ctx.set_source(g)
    ctx.rectangle(0, 0, VU_W, 7)
    ctx.fill()
    g = cairo.LinearGradient(0, 0, 5, 0)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.35)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.0)
    ctx.set_source(g)
    ctx.rectangle(0, 0, 5, VU_H)
    ctx.fill()


# ---------------------------------------------------------------------------------------------
# Front panel


def control_rect(title):
    for t, r in rectangles():
        if t == title:
            return r
    raise KeyError(title)


def control_centre(title):
    x0, y0, x1, y1 = control_rect(title)
    return (x0 + x1) / 2.0, (y0 + y1) / 2.0


def draw_panel_base(ctx):
    g = cairo.LinearGradient(0, 0, EDITOR_W * 0.35, EDITOR_H * 1.2)
    g.add_color_stop_rgb(0.0, *PANEL_HI)
    g.add_color_stop_rgb(1.0, *PANEL_LO)
    ctx.set_source(g)
    ctx.rectangle(0, 0, EDITOR_W, EDITOR_H)
    ctx.fill()
    # Edge bevel: bright top and left, dark bottom and right.
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(1, 1, 1, 0.16)
    ctx.move_to(0.5, EDITOR_H - 1)
    ctx.line_to(0.5, 0.5)
    ctx.line_to(EDITOR_W - 1, 0.5)
    ctx.stroke()
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.move_to(EDITOR_W - 0.5, 1)
    ctx.line_to(EDITOR_W - 0.5, EDITOR_H - 0.5)
    ctx.line_to(1, EDITOR_H - 0.5)
    ctx.stroke()


def draw_lower_deck(ctx):
    """The lower row sits on a slightly darker deck, one step below the upper panel."""
    y = DECK_Y
    g = cairo.LinearGradient(0, y, 0, EDITOR_H)
    g.add_color_stop_rgba(0.0, 0, 0, 0, 0.16)
    g.add_color_stop_rgba(1.0, 0, 0, 0, 0.24)
    ctx.set_source(g)
    ctx.rectangle(1, y, EDITOR_W - 2, EDITOR_H - y - 1)
    ctx.fill()
    # The step: the upper panel's edge casts a short shadow, the deck catches no light there.
    g = cairo.LinearGradient(0, y, 0, y + 5)
    g.add_color_stop_rgba(0.0, 0, 0, 0, 0.35)
    g.add_color_stop_rgba(1.0, 0, 0, 0, 0.0)
    ctx.set_source(g)
    ctx.rectangle(1, y, EDITOR_W - 2, 5)
    ctx.fill()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(1, 1, 1, 0.12)
    ctx.move_to(1, y - 0.5)
    ctx.line_to(EDITOR_W - 1, y - 0.5)
    ctx.stroke()


def draw_screw(ctx, cx, cy):
    soft_shadow(ctx, cx + 0.8, cy + 1.2, 4.6, 1.5, 0.5)
    ctx.arc(cx, cy, 4.6, 0, 2 * math.pi)
    ctx.set_source(lit_linear(cx, cy, 4.6, (0.85, 0.86, 0.86), (0.38, 0.40, 0.41)))
    ctx.fill()
    ctx.new_path()
    for i in range(6):
        x, y = polar(cx, cy, 2.1, 60.0 * i)
        ctx.line_to(x, y)
    ctx.close_path()
    ctx.set_source_rgb(0.12, 0.12, 0.13)
    ctx.fill()


def knob_scale(ctx, title, labels, unit, ticks):
    """Ticks and value labels around a continuous knob. labels: (position 0..1, text)."""
    cx, cy = control_centre(title)
    lo, hi = KNOB_SWEEP
    rgba(ctx, LEGEND, 0.75)
    for i in range(ticks):
        a = lo + (hi - lo) * i / (ticks - 1)
        major = any(abs(p * (ticks - 1) - i) < 1e-9 for p, _ in labels)
        radial_line(ctx, cx, cy, KNOB_R + 4.0, KNOB_R + (8.0 if major else 6.0), a, 1.2)
    for p, txt in labels:
        a = lo + (hi - lo) * p
        set_font(ctx, "Roboto", SCALE_SIZE)
        w = text_width(ctx, txt)
        # Push the label out so that its box clears the ticks.
        rr = KNOB_R + 14.0 + abs(math.sin(math.radians(a))) * (w * 0.5 - 2.5)
        tx, ty = polar(cx, cy, rr, a)
        draw_text(ctx, txt, tx, ty, "Roboto", SCALE_SIZE, LEGEND_DIM, middle=True)
    if unit:
        draw_text(ctx, unit, cx, cy + KNOB_R + 10.0, "Roboto", SCALE_SIZE, LEGEND_DIM, middle=True)


def title_below(ctx, title, txt, y):
    cx, _ = control_centre(title)
    draw_text(ctx, txt, cx, y, "Roboto Medium", TITLE_SIZE, LEGEND, tracking=1.1)


def draw_meter_bezel(ctx):
    x0, y0, x1, y1 = control_rect("Meter")
    m = 7.0
    # Shadow of the bezel on the panel.
    for i in range(4):
        rounded_rect(ctx, x0 - m + 1.5 + i * 0.5, y0 - m + 2.5 + i * 0.5,
                     x1 - x0 + 2 * m, y1 - y0 + 2 * m, 6.0)
        ctx.set_source_rgba(0, 0, 0, 0.12)
        ctx.fill()
    rounded_rect(ctx, x0 - m, y0 - m, x1 - x0 + 2 * m, y1 - y0 + 2 * m, 6.0)
    g = cairo.LinearGradient(x0 - m, y0 - m, x0 + 40, y1 + m + 60)
    g.add_color_stop_rgb(0.0, 0.30, 0.31, 0.32)
    g.add_color_stop_rgb(1.0, 0.08, 0.085, 0.09)
    ctx.set_source(g)
    ctx.fill()
    # Rim highlight and shade.
    ctx.set_line_width(1.0)
    rounded_rect(ctx, x0 - m + 0.5, y0 - m + 0.5, x1 - x0 + 2 * m - 1, y1 - y0 + 2 * m - 1, 5.5)
    g = cairo.LinearGradient(x0 - m, y0 - m, x1 + m, y1 + m)
    g.add_color_stop_rgba(0.0, 1, 1, 1, 0.35)
    g.add_color_stop_rgba(0.5, 1, 1, 1, 0.05)
    g.add_color_stop_rgba(1.0, 0, 0, 0, 0.5)
    ctx.set_source(g)
    ctx.stroke()
    # The window's own edge: dark lip at the top left, light at the bottom right.
    ctx.set_line_width(1.5)
    ctx.rectangle(x0 - 0.75, y0 - 0.75, x1 - x0 + 1.5, y1 - y0 + 1.5)
    g = cairo.LinearGradient(x0, y0, x1, y1)
    g.add_color_stop_rgba(0.0, 0, 0, 0, 0.8)
    g.add_color_stop_rgba(1.0, 1, 1, 1, 0.25)
    ctx.set_source(g)
    ctx.stroke()


def draw_time_scale(ctx):
    cx, cy = control_centre("Time Constant")
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for k, a in enumerate(TIME_ANGLES):
        x, y = polar(cx, cy, TIME_BASE_R + 8.0, a)
        ctx.arc(x, y, 1.7, 0, 2 * math.pi)
        rgba(ctx, LEGEND, 0.85)
        ctx.fill()
        top, bottom = TIME_SETTINGS[k]
        set_font(ctx, "Roboto", 8.5)
        w = max(text_width(ctx, top), text_width(ctx, bottom))
        rr = TIME_BASE_R + 16.0 + abs(math.sin(math.radians(a))) * w * 0.5
        tx, ty = polar(cx, cy, rr, a)
        draw_text(ctx, top, tx, ty - 1.0, "Roboto", 8.5, LEGEND)
        draw_text(ctx, bottom, tx, ty + 9.0, "Roboto", 8.5, LEGEND)


def draw_switch_legends(ctx, title, on_txt, off_txt):
    cx, cy = control_centre(title)
    draw_text(ctx, on_txt, cx, cy - SW_H / 2.0 - 4.0, "Roboto Medium", 8.5, LEGEND, tracking=0.6)
    draw_text(ctx, off_txt, cx, cy + SW_H / 2.0 + 10.5, "Roboto Medium", 8.5, LEGEND_DIM,
              tracking=0.6)


def draw_brand(ctx):
    draw_text(ctx, "Tovrane", 18.0, 78.0, "Roboto Light", 25.0, LEGEND, align="left",
              tracking=0.3)
    draw_text(ctx, "QUILLHAVEN", 19.0, 94.0, "Roboto Medium", 8.5, COPPER, align="left",
              tracking=1.6)
    ctx.set_line_width(1.0)
    rgba(ctx, LEGEND, 0.35)
    ctx.move_to(19.0, 104.5)
    ctx.line_to(110.0, 104.5)
    ctx.stroke()
    draw_text(ctx, "VARIABLE-MU", 19.0, 118.0, "Roboto", 8.5, LEGEND_DIM, align="left",
              tracking=1.0)
    draw_text(ctx, "COMPRESSOR", 19.0, 129.0, "Roboto", 8.5, LEGEND_DIM, align="left",
              tracking=1.0)


def make_background(s):
    surf, ctx = new_surface(EDITOR_W, EDITOR_H, s, opaque=True)
    draw_panel_base(ctx)
    for x, y in ((9, 9), (EDITOR_W - 9, 9), (9, EDITOR_H - 9), (EDITOR_W - 9, EDITOR_H - 9)):
        draw_screw(ctx, x, y)
    draw_lower_deck(ctx)
    draw_brand(ctx)
    draw_meter_bezel(ctx)

    knob_scale(ctx, "Input Gain",
               [(0.0, "\u221296"), (0.25, "\u221272"), (0.5, "\u221248"), (0.75, "\u221224"),
                (1.0, "0")], "dB", 9)
    knob_scale(ctx, "Threshold", [(i / 10.0, str(i)) for i in range(0, 11, 2)], "", 11)
    knob_scale(ctx, "Output",
               [(0.0, "\u221220"), (0.25, "\u221210"), (0.5, "0"), (0.75, "+10"), (1.0, "+20")],
               "dB", 9)
    knob_scale(ctx, "DC Threshold", [(i / 10.0, str(i)) for i in range(0, 11, 2)], "", 11)
    knob_scale(ctx, "Sidechain Filter",
               [(0.0, "OFF"), (0.2, "200"), (0.4, "400"), (0.6, "600"), (0.8, "800"),
                (1.0, "1k")], "Hz", 11)
    knob_scale(ctx, "Mix", [(i / 10.0, str(i * 10)) for i in range(0, 11, 2)], "%", 11)
    draw_time_scale(ctx)
    draw_switch_legends(ctx, "Bypass", "IN", "OUT")
    draw_switch_legends(ctx, "External Sidechain", "ON", "OFF")

    top, bottom = 152.0, 306.0
    title_below(ctx, "Input Gain", "INPUT GAIN", top)
    title_below(ctx, "Threshold", "THRESHOLD", top)
    title_below(ctx, "Time Constant", "TIME CONSTANT", top)
    title_below(ctx, "Bypass", "BYPASS", top)
    title_below(ctx, "Meter", "GAIN REDUCTION", top)
    title_below(ctx, "Output", "OUTPUT", bottom)
    title_below(ctx, "DC Threshold", "DC THRESHOLD", bottom)
    title_below(ctx, "Sidechain Filter", "SIDECHAIN FILTER", bottom)
    title_below(ctx, "Mix", "MIX", bottom)
    title_below(ctx, "External Sidechain", "EXT SIDECHAIN", bottom)
    return surf


# ---------------------------------------------------------------------------------------------
# Output


def make_strip(name, s, draw_frame, opaque=False):
    """A vertical strip of frames; draw_frame(ctx, k) draws frame k at the origin."""
    w, h = STRIPS[name][:2]
    n = FRAMES[name]
    surf, ctx = new_surface(w, h * n, s, opaque)
    for k in range(n):
        ctx.save()
        ctx.translate(0, k * h)
        ctx.rectangle(0, 0, w, h)
        ctx.clip()
        draw_frame(ctx, k)
        ctx.restore()
    return surf


def draw_vu_frame(ctx, k):
    draw_vu_face(ctx)
    draw_vu_needle(ctx, k / 100.0)
    draw_vu_cover(ctx)


def make_all(s):
    return {
        "BG": make_background(s),
        "KNOB": make_strip("KNOB", s, lambda ctx, k: draw_knob_body(
            ctx, KNOB_W / 2.0, KNOB_H / 2.0, knob_angle(k))),
        "TIME": make_strip("TIME", s, lambda ctx, k: draw_time_knob(
            ctx, TIME_W / 2.0, TIME_H / 2.0, TIME_ANGLES[k])),
        "SW": make_strip("SW", s, lambda ctx, k: draw_switch(ctx, SW_W / 2.0, SW_H / 2.0, k == 1)),
        "VU": make_strip("VU", s, draw_vu_frame, opaque=True),
    }


def check_images(images, s):
    problems = []
    if images["BG"].get_width() != EDITOR_W * s or images["BG"].get_height() != EDITOR_H * s:
        problems.append(f"BG at {s}x is not {EDITOR_W * s} x {EDITOR_H * s}")
    for name, (w, h, _, _) in STRIPS.items():
        n = FRAMES[name]
        surf = images[name]
        if surf.get_width() != w * s or surf.get_height() != h * n * s:
            problems.append(f"{name} at {s}x is {surf.get_width()} x {surf.get_height()}, "
                            f"not {w * s} x {h * n * s}")
    return problems


def compose(images, s, scale=1.0):
    """The editor at its default values, drawn from the images of resolution s at `scale`."""
    out = cairo.ImageSurface(cairo.FORMAT_RGB24, int(EDITOR_W * scale), int(EDITOR_H * scale))
    ctx = cairo.Context(out)
    ctx.scale(scale / s, scale / s)

    def blit(surf, x, y, src_y, w, h):
        ctx.save()
        ctx.rectangle(x * s, y * s, w * s, h * s)
        ctx.clip()
        ctx.set_source_surface(surf, x * s, y * s - src_y * s)
        ctx.get_source().set_filter(cairo.FILTER_GOOD)
        ctx.paint()
        ctx.restore()

    blit(images["BG"], 0, 0, 0, EDITOR_W, EDITOR_H)
    for _, x, y, strip, frame in CONTROLS:
        w, h, _, _ = STRIPS[strip]
        blit(images[strip], x, y, frame * h, w, h)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Draw the editor artwork into resources/.")
    ap.add_argument("--out", default=os.path.join(here, "..", "resources"),
                    help="folder for the PNG files (default: resources/ of this checkout)")
    ap.add_argument("--preview", metavar="FILE",
                    help="also write the editor at its default values: FILE at 1x, and "
                         "FILE-0.6x.png, FILE-2.4x.png (1x images scaled) and FILE-2x.png "
                         "(the @2x images)")
    args = ap.parse_args()

    problems = check_layout() + check_fonts()
    if problems:
        for p in problems:
            print("make_artwork: " + p, file=sys.stderr)
        print("make_artwork: nothing written", file=sys.stderr)
        return 1

    sets = {1: make_all(1), 2: make_all(2)}
    problems = check_images(sets[1], 1) + check_images(sets[2], 2)
    if problems:
        for p in problems:
            print("make_artwork: " + p, file=sys.stderr)
        print("make_artwork: nothing written", file=sys.stderr)
        return 1

    os.makedirs(args.out, exist_ok=True)
    for s, images in sets.items():
        for name, surf in images.items():
            path = os.path.join(args.out, name + (".png" if s == 1 else f"@{s}x.png"))
            surf.write_to_png(path)

    if args.preview:
        base = args.preview[:-4] if args.preview.endswith(".png") else args.preview
        compose(sets[1], 1).write_to_png(args.preview)
        compose(sets[1], 1, 0.6).write_to_png(base + "-0.6x.png")
        compose(sets[1], 1, 2.4).write_to_png(base + "-2.4x.png")
        compose(sets[2], 2, 2.0).write_to_png(base + "-2x.png")

    for title, (x0, y0, x1, y1) in rectangles():
        print(f"{title:<20} ({x0}, {y0}) to ({x1}, {y1})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
