#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into tests/fuzz/corpus/<fuzzer>/: a few inputs that each
tell one ordinary story (a host's session, a text a user types), from which the fuzzers
mutate. Run it after changing how a fuzzer reads its input; the output is committed."""

import shutil
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def f64(v):
    return struct.pack("<d", v)


def text(s):
    b = s.encode()
    return bytes([len(b)]) + b


# --- host_call_fuzz: one byte per call (call % 20), then the call's choices -----------------
INITIALIZE, TERMINATE, ARRANGE, ACTIVATE_BUS, SETUP, SET_ACTIVE, SET_PROCESSING = range(7)
PROCESS, GET_RESTORE_STATE, MUTATED_STATE, PARAM_TEXTS, SET_PARAM = 7, 10, 11, 12, 13
CREATE_VIEW, VIEW_CALL, PICTURE, QUERIES, HANDLER = 14, 15, 16, 17, 18


def initialize(host=0):  # 0 "Fuzz Host", 1 "WaveLab 11", 2 "Ardour 8"
    return bytes([INITIALIZE, host])


def arrange(ins, outs):  # arrangements by palette index: 0 mono, 1 stereo
    return bytes([ARRANGE, len(ins) + 1, len(outs) + 1, *ins, *outs, 0, 0])


def setup(size, block, rate):
    # size 0: 32 bit, 1: 64 bit; block index: 0 512, 3 4096; rate index: 0 48000, 1 44100
    return bytes([SETUP, 0, size, block, rate])


def start():
    return bytes([SET_ACTIVE, 0, SET_PROCESSING, 0])


def stop():
    return bytes([SET_PROCESSING, 1, SET_ACTIVE, 1])


def tone(seed):
    return bytes([1, seed])


def changes(*queues):  # (id palette index, value palette index)
    out = bytes([len(queues)])
    for ident, value in queues:
        out += bytes([ident, 1, 0, value, 0])
    return out


def process(frames, channels, queues=b"\x00", shape=0):
    return (bytes([PROCESS, 0, frames, shape]) + b"".join(channels) + queues +
            bytes([0, 0, 0]))


HOST_CALL = {
    # Stereo with a stereo key, 64 bit: a block of tone, the state saved and restored.
    "session-64": initialize() + setup(1, 0, 0) + start() +
    process(200, [tone(3), tone(5), tone(7), tone(9)], changes((2, 2))) +
    bytes([GET_RESTORE_STATE]) + stop() + bytes([TERMINATE]),
    # Mono in and out at 44.1 kHz in 32 bit; the host bypass on, then off.
    "mono-32-bypass": initialize() + arrange([0], [0]) + setup(0, 3, 1) + start() +
    process(100, [tone(1)], changes((0, 1))) +
    process(100, [tone(2)], changes((0, 0))) + bytes([GET_RESTORE_STATE]),
    # The key activated and fed, with "External Sidechain" on.
    "sidechain": initialize() + bytes([ACTIVATE_BUS, 0, 0, 0, 0]) + setup(1, 0, 0) +
    start() + process(64, [tone(4), tone(4), tone(8), tone(8)], changes((10, 1))),
    # The editor's view sized at screen scale 2, an attempt to open it, its picture.
    "editor": initialize() + bytes([CREATE_VIEW, 0, VIEW_CALL, 5, 0, VIEW_CALL, 2,
                                    VIEW_CALL, 0, 1, 0, 1, PICTURE, 2, 0, 0]),
    # A state cut short, then read back.
    "short-state": initialize(1) + bytes([GET_RESTORE_STATE, MUTATED_STATE, 1, 0, 50, 0, 0,
                                          GET_RESTORE_STATE]),
    # Texts of Output and Time Constant, and a host setting a value.
    # The host proposes view sizes wider than 32-bit coordinates and at their very end.
    "view-sizes": initialize() + bytes([CREATE_VIEW, 0, VIEW_CALL, 3]) +
    struct.pack("<iiii", -1, -2**31, 2**31 - 1, 2**31 - 1) + bytes([VIEW_CALL, 3]) +
    struct.pack("<iiii", 2**31 - 101, 0, 2**31 - 1, 500),
    "texts": initialize() + bytes([PARAM_TEXTS, 2, 2]) + text("-5 dB") + bytes([0]) +
    bytes([PARAM_TEXTS, 7, 1]) + text("0.4ms - Auto") + bytes([1]) +
    bytes([SET_PARAM, 5, 3, QUERIES] + [0] * 12),
}

# --- editor_input_fuzz: the screen scale, then one byte per event (event % 16) and its choices
PRESS, RELEASE, MOTION, TICK, HOST, METER, CLOSE_OPEN = 0, 3, 5, 8, 9, 10, 11
SCREEN_SCALE, RESTORE, LEAVE, WINDOW_LOST = 12, 13, 14, 15
ROWS = {"InputGain": 0, "Output": 1, "Mix": 5, "TimeConstant": 6, "Bypass": 7, "Meter": 9}


def press(row=None, button=0, time=0, corner=False, again=False, mods=0):
    # button palette: 0 left, 3 right, 4 wheel up, 5 wheel down; time palette: 0 +400 ms,
    # 3 +1 ms, 5 +1000 ms
    where = bytes([2, 0, 0]) if corner else bytes([4]) if again else bytes([0, ROWS[row]])
    return bytes([PRESS, button]) + where + bytes([mods, time])


def release(button=0):
    return bytes([RELEASE, button, 4, 0])


def move(dx, dy, fine=False):
    return bytes([MOTION, 1, dx & 0xFF, dy & 0xFF, 0, 0, ShiftMask if fine else 0])


ShiftMask = 1


def tick(step=0):  # 0: 16 ms, 2: 200 ms, 4: 1200 ms
    return bytes([TICK, step])


EDITOR_INPUT = {
    # A knob dragged up, finely at the end, and released; the bubble fades.
    "knob-drag": bytes([0]) + press("Output") + move(0, -20) + tick() + move(0, -5, True) +
    release() + tick(4) + tick(2) + tick(2),
    # A double-click resets "Mix"; a third click starts a new run.
    "double-click": bytes([0]) + press("Mix") + release() + press(again=True, time=3) +
    release() + press(again=True, time=3) + release(),
    # The corner dragged outwards at screen scale 2, then a double-click on it.
    "corner": bytes([1]) + press(corner=True) + bytes([MOTION, 0, 5, 0x20, 0x03, 0x40, 0x01, 0, 0]) +
    release() + press(corner=True) + release() + press(corner=True, time=3) + release(),
    # The wheel over the time-constant knob, each way; a right click asks for the host's menu.
    "wheel": bytes([0]) + press("TimeConstant", button=4) + press(again=True, button=5) +
    press("Mix", button=3) + release(button=2),
    # A switch clicked, the host moving a knob and the meter moving.
    "host-and-meter": bytes([0]) + press("Bypass") + release() + bytes([HOST, 2, 2, 1, METER, 1]) +
    tick() + bytes([HOST, 10, 4]) + tick(),
    # The editor closed and opened mid-drag; a state restored with another size.
    "close-mid-drag": bytes([0]) + press("InputGain") + move(0, 10) +
    bytes([CLOSE_OPEN, CLOSE_OPEN, 0, RESTORE, 0, 0, 0, SCREEN_SCALE, 0]) + tick(),
    # A press on a knob while a corner drag goes on (its release went elsewhere).
    "press-during-resize": bytes([0]) + press(corner=True) + press("Output") + release(),
    # The pointer grabbed away mid-drag, then the window lost mid-drag.
    "grab-and-loss": bytes([0]) + press("Output") + bytes([LEAVE, 1]) + press("Output") +
    bytes([WINDOW_LOST]) + release(),
}

# --- param_text_fuzz: mode (bit 0 UTF-16, the rest the parameter), a value, the text --------
def param_text(index, value, s, utf16=False):
    body = s.encode("utf-16-le") if utf16 else s.encode()
    return bytes([index << 1 | utf16]) + f64(value) + body


PARAM_TEXT = {
    "input-gain": param_text(0, 0.8125, "-18"),
    "output": param_text(2, 0.5785, "3.14"),
    "output-units": param_text(2, 0.375, "-5 dB"),
    "output-near-zero": param_text(2, 0.5, "-.04"),
    "mix": param_text(5, 0.5, "50%"),
    "time-constant": param_text(7, 1.0, "0.4ms - Auto"),
    "bypass": param_text(8, 1.0, "1"),
    "host-bypass": param_text(10, 1.0, "on"),
    "utf16": param_text(3, 0.25, "250 Hz", utf16=True),
}

# --- set_value_fuzz: the text of one --set ---------------------------------------------------
SET_VALUE = {
    "threshold": b"Threshold=5",
    "output-units": b"Output=-3 dB",
    "time-constant-text": b"Time Constant=0.4ms - Auto",
    "by-id": b"7=2",
    "lower-case": b"mix = 60 %",
    "host-bypass": b"65536=1",
    "sidechain": b"External Sidechain=1",
}

# --- state_fuzz: mode (host and stream faults), then the state's bytes -----------------------
DEFAULT_STATE = (struct.pack("<iif", 0, 0, 0.0) +
                 b"".join(f64(v) for v in (-18, 0, 0, 0, 5, 100, 0, 0, 1, 0)) +
                 struct.pack("<i", 0))
OPEN_STATE = struct.pack("<iif", 815, 331, 1.2) + DEFAULT_STATE[12:]
STATE = {
    "default": b"\x00" + DEFAULT_STATE,
    "editor-size": b"\x00" + OPEN_STATE,
    "wavelab-short-reads": b"\x04" + DEFAULT_STATE,
    "ardour-no-flag": b"\x02" + DEFAULT_STATE[:92],
}


def write(name, seeds):
    folder = HERE / "corpus" / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed_name, data in seeds.items():
        (folder / seed_name).write_bytes(data)


if __name__ == "__main__":
    write("host_call_fuzz", HOST_CALL)
    write("editor_input_fuzz", EDITOR_INPUT)
    write("param_text_fuzz", PARAM_TEXT)
    write("set_value_fuzz", SET_VALUE)
    write("state_fuzz", STATE)
