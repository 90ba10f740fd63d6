#!/usr/bin/python3
"""Design GOLDEN_IR, the colour stage's 4096-tap impulse response at 44 100 Hz, and write
projects/GOLDEN_IR.cpp.

Usage: /usr/bin/python3 tools/design_golden_ir.py [output.cpp]
(Debian's python3 with numpy and scipy; the default output is projects/GOLDEN_IR.cpp.)

Approach
- Fixed head: taps 0..15 are fixed. They hold over 99 % of the energy and set the plateau,
  the gentle fall above 5 kHz and the steep one above 20 kHz.
- Free short section: taps 16..39, one variable each. They trim the top octave (15 to
  22.05 kHz), the plateau level at 1 kHz, and the small spread of the stretched responses'
  1 kHz gains between sample rates, which comes from how linear interpolation treats the
  head's high-frequency content.
- Smooth tail: taps 40..4094 are a cubic B-spline, with knots about 12 % apart in time up
  to tap 300, then every 32 taps up to 1250, then every 64. The tail carries the low end:
  the cut below 11 Hz, the dip at 5 Hz under the 0 Hz gain, the bump near 20 Hz, and the
  sum of all taps. A B-spline lies within the range of the coefficients that reach it, so
  bounding the coefficients by the local decay threshold (1 %, 0.1 %, 0.01 % of the peak
  past taps 19, 737 and 3519) bounds the taps themselves. Tap 4095 is 0.
- Solve: scipy's bounded least squares over the free taps and spline coefficients, with
  residuals for every target figure (each held inside its rounding interval with a
  margin), the sum and the sum of squares, the phase above 1 kHz, penalties that make the
  response actually reach each decay threshold late enough, and a smoothness penalty on the
  tail (curvature over log time, relative to the expected decay envelope) that picks the
  plainest tail among the many that fit.
- Finish in single precision: round the taps to float, move the sum onto 0.2232077 with one
  mid-tail tap, then measure every property on the float table, with the stretch to each
  supported rate done in float arithmetic exactly as the convolution stage prepares it.
  Nothing is written unless every check passes.

The phase criterion: from 1 kHz to 15 kHz (every 25 Hz) the unwrapped phase stays within
0.02 rad of the straight line -0.2 * omega (omega in radians per sample), the least-squares
delay fitted to that phase lies in [0.18, 0.22] samples, and the group delay
Re(sum(n h[n] e^-jwn) / H(w)) stays between 0.05 and 0.40 samples.

The design is deterministic: no random start, and single-threaded linear algebra.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import sys  # noqa: E402

import numpy as np  # noqa: E402
from scipy.interpolate import BSpline  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

LENGTH = 4096
FS = 44100.0

HEAD = np.array(
    ["1", "0.43781874", "-0.17987458", "0.12951754", "-0.09520863", "0.06853603",
     "-0.05386032", "0.03654913", "-0.02810431", "0.01506312", "-0.01037977", "0.00034413",
     "0.00131679", "-0.00885745", "0.00795009", "-0.01343491"],
    dtype=np.float32)

SUM_TARGET = 0.2232077      # to 7 decimals: the 0 Hz gain
SUM_SQUARES_TARGET = 1.26349  # to 5 decimals
HEAD_ENERGY_COUNT = 6       # the first six taps hold 99 % of the energy

# Magnitude response at 44 100 Hz, dB to one decimal.
RESPONSE = [(5, -16.3), (10, -1.1), (15, 2.6), (20, 3.0), (50, 2.6), (100, 2.7),
            (1000, 2.5), (4000, 2.4), (10000, 1.6), (15000, 0.5), (18000, -0.7),
            (20000, -2.1), (21000, -9.4), (22050, -33.8)]

# Sample rate, compensation factor, compensated 1 kHz gain of the stretched response (dB, to
# two decimals).
RATES = [(44100, 0.7498942093324601, 0.04), (48000, 0.6998419960022785, 0.11),
         (88200, 0.4623810213992674, 0.06), (96000, 0.42657951880159983, 0.04),
         (192000, 0.23988329190195584, 0.01), (384000, 0.1273503081016714, -0.04)]
STRETCHED_LENGTHS = {44100: 4096, 48000: 4458, 88200: 8192, 96000: 8916, 192000: 17832,
                     384000: 35665}

# Decay: (threshold, design index); past the index magnitudes stay below the threshold, and
# the last index at or above it lies within 10 % below the design index.
DECAY = [(0.01, 19), (0.001, 737), (0.0001, 3519)]

# Phase above 1 kHz.
PHASE_BAND = (1000.0, 15000.0, 25.0)
PHASE_DELAY = 0.2
PHASE_TOLERANCE = 0.02
FITTED_DELAY_RANGE = (0.18, 0.22)
GROUP_DELAY_RANGE = (0.05, 0.40)

FREE_END = 40  # taps 16..39 are free


# ---------------------------------------------------------------------------------------
# Measurement, shared by the design and the final checks
# ---------------------------------------------------------------------------------------

def stretch(table, fs):
    """The stretched taps for rate fs, in float arithmetic in the convolution stage's order."""
    table = np.asarray(table, dtype=np.float32)
    r = np.float32(44100.0) / np.float32(fs)
    count = int(np.float32(4096.0) / r)
    t = np.arange(count).astype(np.float32) * r
    k = t.astype(np.int64)
    inner = np.minimum(k, LENGTH - 2)
    frac = t - inner.astype(np.float32)
    taps = (table[inner + 1] - table[inner]) * frac + table[inner]
    return np.where(k > LENGTH - 2, table[np.minimum(k, LENGTH - 1)], taps).astype(np.float32)


def dtft(taps, hz, fs):
    taps = np.asarray(taps, dtype=np.float64)
    phase = np.exp(-2j * np.pi * hz / fs * np.arange(taps.size))
    return np.dot(taps, phase)


def db(x):
    return 20.0 * np.log10(np.abs(x))


def phase_grid():
    lo, hi, step = PHASE_BAND
    hz = np.arange(lo, hi + step / 2, step)
    return hz, 2.0 * np.pi * hz / FS


def phase_figures(h):
    h = np.asarray(h, dtype=np.float64)
    _, w = phase_grid()
    e = np.exp(-1j * np.outer(w, np.arange(h.size)))
    z0 = e @ h
    z1 = e @ (np.arange(h.size) * h)
    phase = np.unwrap(np.angle(z0))
    deviation = phase + PHASE_DELAY * w
    fitted_delay = -np.polyfit(w, phase, 1)[0]
    group_delay = np.real(z1 / z0)
    return deviation, fitted_delay, group_delay


def last_at_or_above(h, threshold):
    return int(np.nonzero(np.abs(h) >= threshold)[0].max())


def measure(table):
    """Every figure of the table, computed as the tests compute it."""
    h = np.asarray(table, dtype=np.float32).astype(np.float64)
    energy = np.sum(h * h)
    deviation, fitted_delay, group_delay = phase_figures(h)
    return {
        "sum": np.sum(h),
        "sum_squares": energy,
        "head_share": np.sum(h[:HEAD_ENERGY_COUNT] ** 2) / energy,
        "head_share_one_less": np.sum(h[:HEAD_ENERGY_COUNT - 1] ** 2) / energy,
        "response": [db(dtft(h, hz, FS)) for hz, _ in RESPONSE],
        "stretched": [db(dtft(stretch(table, fs), 1000.0, fs) * factor)
                      for fs, factor, _ in RATES],
        "lengths": [stretch(table, fs).size for fs, _, _ in RATES],
        "last": [last_at_or_above(h, thr) for thr, _ in DECAY],
        "phase_deviation": np.max(np.abs(deviation)),
        "fitted_delay": fitted_delay,
        "group_delay": (np.min(group_delay), np.max(group_delay)),
    }


def rounds_to(value, target, decimals):
    return round(float(value), decimals) == round(target, decimals)


def failures(table):
    """The properties the table misses; empty when it has them all."""
    table = np.asarray(table, dtype=np.float32)
    m = measure(table)
    bad = []
    if table.size != LENGTH:
        bad.append("length %d" % table.size)
    if not np.array_equal(table[:16], HEAD):
        bad.append("head differs")
    if np.argmax(table) != 0 or np.count_nonzero(table == table.max()) != 1:
        bad.append("index 0 is not the single largest value")
    if np.argmin(table) != 2 or np.count_nonzero(table == table.min()) != 1:
        bad.append("index 2 is not the single smallest value")
    if table[-1] != 0.0:
        bad.append("last value is not 0")
    for (thr, index), last in zip(DECAY, m["last"]):
        if not 0.9 * index <= last <= index:
            bad.append("last index at or above %g is %d" % (thr, last))
    if not rounds_to(m["sum"], SUM_TARGET, 7):
        bad.append("sum %.10f" % m["sum"])
    if not rounds_to(m["sum_squares"], SUM_SQUARES_TARGET, 5):
        bad.append("sum of squares %.8f" % m["sum_squares"])
    if not (rounds_to(100 * m["head_share"], 99, 0) and m["head_share"] >= 0.99
            and m["head_share_one_less"] < 0.99):
        bad.append("energy share of the head %.5f" % m["head_share"])
    for (hz, target), value in zip(RESPONSE, m["response"]):
        if not rounds_to(value, target, 1):
            bad.append("%g Hz: %.4f dB" % (hz, value))
    for (fs, _, target), value in zip(RATES, m["stretched"]):
        if not rounds_to(value, target, 2):
            bad.append("%d Hz stretched: %.5f dB" % (fs, value))
    for (fs, _, _), count in zip(RATES, m["lengths"]):
        if count != STRETCHED_LENGTHS[fs]:
            bad.append("%d Hz stretched length %d" % (fs, count))
    if m["phase_deviation"] > PHASE_TOLERANCE:
        bad.append("phase deviation %.4f rad" % m["phase_deviation"])
    if not FITTED_DELAY_RANGE[0] <= m["fitted_delay"] <= FITTED_DELAY_RANGE[1]:
        bad.append("fitted delay %.4f" % m["fitted_delay"])
    gd_lo, gd_hi = m["group_delay"]
    if gd_lo < GROUP_DELAY_RANGE[0] or gd_hi > GROUP_DELAY_RANGE[1]:
        bad.append("group delay %.3f..%.3f" % (gd_lo, gd_hi))
    return bad


# ---------------------------------------------------------------------------------------
# Design in double precision
# ---------------------------------------------------------------------------------------

def tail_knots():
    knots = [FREE_END]
    while knots[-1] < 300:
        knots.append(knots[-1] + max(4, int(round(knots[-1] * 0.12))))
    # Knots on the decay boundaries, so a coefficient's support lies on one side of each.
    first32 = 738 - 32 * ((738 - knots[-1]) // 32)
    knots = [k for k in knots if k < first32 - 8] + list(range(first32, 1250, 32))
    first64 = 3520 - 64 * ((3520 - knots[-1]) // 64)
    knots = [k for k in knots if k < first64 - 16] + list(range(first64, LENGTH - 1, 64))
    return np.array(knots + [LENGTH - 1], dtype=float)


def stretch_functional(fs, hz=1000.0):
    """Weights a with sum(a * h) = DTFT at hz of the stretched taps (interpolation in double)."""
    r = np.float32(44100.0) / np.float32(fs)
    count = int(np.float32(4096.0) / r)
    n = np.arange(count)
    t = n.astype(np.float32) * r
    k = t.astype(np.int64)
    inner = np.minimum(k, LENGTH - 2)
    frac = (t - inner.astype(np.float32)).astype(np.float64)
    last = k > LENGTH - 2
    e = np.exp(-2j * np.pi * hz / fs * n)
    a = np.zeros(LENGTH, complex)
    np.add.at(a, inner[~last], e[~last] * (1.0 - frac[~last]))
    np.add.at(a, inner[~last] + 1, e[~last] * frac[~last])
    np.add.at(a, np.minimum(k[last], LENGTH - 1), e[last])
    return a


def band(value, centre, half, margin):
    """Distance outside [centre - half + margin, centre + half - margin], and its slope."""
    d = value - centre
    width = half - margin
    outside = np.where(d > width, d - width, np.where(d < -width, d + width, 0.0))
    return outside, (np.abs(d) > width).astype(float)


def design():
    """The table in double precision."""
    knots = tail_knots()
    t = np.concatenate([[knots[0]] * 3, knots, [knots[-1]] * 3])
    spline = BSpline.design_matrix(np.arange(FREE_END, LENGTH, dtype=float), t, 3).toarray()
    spline = spline[:, :-1]  # the last coefficient is the value at tap 4095: 0
    n_free = FREE_END - 16
    n_coef = spline.shape[1]
    n_par = n_free + n_coef
    basis = np.zeros((LENGTH, n_par))
    basis[16:FREE_END, :n_free] = np.eye(n_free)
    basis[FREE_END:, n_free:] = spline
    head = np.zeros(LENGTH)
    head[:16] = HEAD

    # Bounds: taps 16..19 may be large; beyond, each coefficient obeys the tightest decay
    # threshold its support reaches, one percent inside it.
    lo = np.empty(n_par)
    hi = np.empty(n_par)
    for i in range(n_free):
        hi[i] = 0.06 if 16 + i < 20 else 0.0099
    ends = t[4:4 + n_coef]
    hi[n_free:] = np.where(ends <= 738, 0.0099, np.where(ends <= 3520, 0.00099, 0.000099))
    lo[:] = -hi

    # Smoothness: curvature of the coefficients over log time, relative to a decay envelope;
    # a light ridge keeps the free taps small.
    centres = np.array([t[j + 1:j + 4].mean() for j in range(n_coef)])
    log_t = np.log(centres + 20.0)
    envelope = 0.0015 * (700.0 / np.maximum(centres, 100.0)) ** 1.4
    smooth = np.zeros((n_coef - 2 + n_free, n_par))
    for j in range(1, n_coef - 1):
        h1 = log_t[j] - log_t[j - 1]
        h2 = log_t[j + 1] - log_t[j]
        row = np.array([2 / (h1 * (h1 + h2)), -2 / (h1 * h2), 2 / (h2 * (h1 + h2))])
        smooth[j - 1, n_free + j - 1:n_free + j + 2] = (
            0.3 * row * np.sqrt((h1 + h2) / 2) / envelope[j])
    smooth[n_coef - 2:, :n_free] = 0.1 * np.eye(n_free) / 0.01

    n = np.arange(LENGTH)
    # Each complex response value is linear in the taps: M h = (M basis) p + M head.
    resp_hz = np.array([hz for hz, _ in RESPONSE], float)
    resp_db = np.array([v for _, v in RESPONSE])
    m_resp = np.exp(-2j * np.pi * np.outer(resp_hz, n) / FS)
    str_db = np.array([v for _, _, v in RATES])
    str_fac = np.array([f for _, f, _ in RATES])
    m_str = np.array([stretch_functional(fs) for fs, _, _ in RATES])
    _, w = phase_grid()
    m_ph0 = np.exp(-1j * np.outer(w, n))
    m_ph1 = m_ph0 * n
    e_resp, e_str, e_ph0, e_ph1 = (m @ basis for m in (m_resp, m_str, m_ph0, m_ph1))
    z_head = [m @ head for m in (m_resp, m_str, m_ph0, m_ph1)]
    win1 = np.arange(668, 737)
    win2 = np.arange(3180, 3519)
    c20 = 20.0 / np.log(10.0)
    gd_mid = np.mean(GROUP_DELAY_RANGE)
    gd_half = (GROUP_DELAY_RANGE[1] - GROUP_DELAY_RANGE[0]) / 2

    def parts(p):
        h = head + basis @ p
        z, zs, z0, z1 = (e.dot(p) + zh for e, zh in zip((e_resp, e_str, e_ph0, e_ph1), z_head))
        i1 = win1[np.argmax(np.abs(h[win1]))]
        i2 = win2[np.argmax(np.abs(h[win2]))]
        return h, z, zs, z0, z1, i1, i2

    reach = [(19, 0.0103, 0.0001), (None, 0.00103, 0.001), (None, 0.000103, 0.0001)]

    def residuals_and_jacobian(p):
        h, z, zs, z0, z1, i1, i2 = parts(p)
        rows, jac = [], []
        v, s = band(c20 * np.log(np.abs(z)), resp_db, 0.05, 0.015)
        rows.append(v / 0.003)
        jac.append(s[:, None] * c20 * np.real(np.conj(z)[:, None] * e_resp)
                   / np.abs(z)[:, None] ** 2 / 0.003)
        v, s = band(c20 * np.log(np.abs(zs) * str_fac), str_db, 0.005, 0.0015)
        rows.append(v / 0.0003)
        jac.append(s[:, None] * c20 * np.real(np.conj(zs)[:, None] * e_str)
                   / np.abs(zs)[:, None] ** 2 / 0.0003)
        rows.append([(h.sum() - SUM_TARGET) / 1e-8])
        jac.append(basis.sum(0)[None, :] / 1e-8)
        rows.append([(np.dot(h, h) - SUM_SQUARES_TARGET) / 1e-6])
        jac.append(2.0 * (h @ basis)[None, :] / 1e-6)
        v, s = band(np.unwrap(np.angle(z0)) + PHASE_DELAY * w, 0.0, 0.015, 0.0)
        rows.append(v / 0.001)
        jac.append(s[:, None] * np.imag(np.conj(z0)[:, None] * e_ph0)
                   / np.abs(z0)[:, None] ** 2 / 0.001)
        ratio = z1 / z0
        v, s = band(np.real(ratio), gd_mid, gd_half, 0.03)
        rows.append(v / 0.003)
        jac.append(s[:, None] * np.real((e_ph1 - ratio[:, None] * e_ph0) / z0[:, None]) / 0.003)
        rows.append(smooth @ p)
        jac.append(smooth)
        for (index, level, scale), found in zip(reach, (19, i1, i2)):
            index = found if index is None else index
            short = level - abs(h[index])
            rows.append([max(0.0, short) / scale])
            jac.append((-float(short > 0) * np.sign(h[index]) * basis[index] / scale)[None, :])
        return np.concatenate([np.atleast_1d(r) for r in rows]), np.vstack(jac)

    cache = {}

    def evaluate(p):
        key = p.tobytes()
        if key not in cache:
            cache.clear()
            cache[key] = residuals_and_jacobian(p)
        return cache[key]

    p0 = np.zeros(n_par)
    p0[n_free:] = -5e-5
    result = least_squares(lambda p: evaluate(p)[0], p0, jac=lambda p: evaluate(p)[1],
                           bounds=(lo, hi), x_scale=np.maximum(hi, 1e-5), max_nfev=5000,
                           ftol=1e-14, xtol=1e-14, gtol=1e-14)
    h = head + basis @ result.x
    h[:16] = HEAD
    h[-1] = 0.0
    return h


# ---------------------------------------------------------------------------------------
# Single precision
# ---------------------------------------------------------------------------------------

def to_float(h):
    """Round to float and move the sum onto its target with one mid-tail tap."""
    table = np.asarray(h, dtype=np.float32).copy()
    table[:16] = HEAD
    table[-1] = np.float32(0.0)
    k = 200 + int(np.argmax(np.abs(table[200:600])))
    for _ in range(8):
        error = np.sum(table.astype(np.float64)) - SUM_TARGET
        if abs(error) <= 1e-10:
            break
        table[k] = np.float32(np.float64(table[k]) - error)
    return table


def literal(value):
    """A C++ float literal that reads back as exactly this value."""
    value = np.float32(value)
    if value == 0:
        text = "0.0"
    elif 1e-4 <= abs(value) < 1e4:
        text = np.format_float_positional(value, unique=True, trim="0")
    else:
        text = np.format_float_scientific(value, unique=True, trim="0")
    if np.float32(float(text)) != value:
        raise ValueError("literal %s does not round-trip" % text)
    return text + "f"


def write_cpp(table, path):
    lines = [
        "// Generated by `/usr/bin/python3 tools/design_golden_ir.py`: edit the tool, not this file.",
        "// The colour stage's impulse response: 4096 taps at 44 100 Hz.",
        '#include "GOLDEN_IR.h"',
        "",
        "const float GOLDEN_IR[kGoldenIrLength] = {",
    ]
    per_line = 6
    for start in range(0, LENGTH, per_line):
        values = ", ".join(literal(v) for v in table[start:start + per_line])
        lines.append("    %s," % values)
    lines.append("};")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def report(table):
    m = measure(table)
    print("sum %.10f  sum of squares %.8f  head share %.5f"
          % (m["sum"], m["sum_squares"], m["head_share"]))
    print("last index at or above 1 %%, 0.1 %%, 0.01 %%: %s" % m["last"])
    for (hz, target), value in zip(RESPONSE, m["response"]):
        print("%6g Hz  %+6.1f dB  got %+.4f" % (hz, target, value))
    for (fs, _, target), value in zip(RATES, m["stretched"]):
        print("%6d Hz stretched 1 kHz x factor  %+.2f dB  got %+.5f" % (fs, target, value))
    print("phase: max deviation from -0.2 w %.4f rad, fitted delay %.4f, group delay %.3f..%.3f"
          % ((m["phase_deviation"], m["fitted_delay"]) + tuple(m["group_delay"])))


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = argv[1] if len(argv) > 1 else os.path.join(root, "projects", "GOLDEN_IR.cpp")
    table = to_float(design())
    report(table)
    bad = failures(table)
    if bad:
        print("not written; the table misses:\n  " + "\n  ".join(bad), file=sys.stderr)
        return 1
    write_cpp(table, path)
    print("wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
