#!/usr/bin/python3
"""Designs the SABLE resampler's filters and writes their fixed-point tables.

    /usr/bin/python3 tools/sable/resampler_design.py            # rewrite the table file
    /usr/bin/python3 tools/sable/resampler_design.py --check    # compare with the committed one
    /usr/bin/python3 tools/sable/resampler_design.py --report   # print the designs' figures

Needs Debian's python3-numpy and python3-scipy. Every design is deterministic
(fixed grids and starting points, no random numbers), so a rerun reproduces
the committed file bit for bit; the file carries the design version and a
SHA-256 of its values. See tools/sable/README.md for the designs.
"""

import argparse
import hashlib
import os
import sys

import numpy as np
from scipy import signal
from scipy.optimize import minimize

DESIGN_VERSION = 1
OUTPUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "codecs", "sable",
                      "resampler_tables.cpp")

# Transition half-widths of the half-band all-pass filters, as a fraction of
# the higher of their two rates: the pass band ends at (1/4 − δ) and the stop
# band starts at (1/4 + δ) of that rate.
DOWN2_DELTA = 0.075
UP2_LQ_DELTA = 0.06
UP2_HQ_DELTA = 0.035
UP2_HQ_MAX_PASSBAND_DEVIATION_DB = 0.1

# Down-sampling FIRs: pass band up to PASS × the output Nyquist frequency,
# stop band from STOP × it (what aliases from there folds back above the pass
# band). The lower-quality pair feeds only the pitch analysis.
FIR_PASS, FIR_STOP = 0.8, 1.2
FIR_LQ_PASS, FIR_LQ_STOP = 0.6, 1.4
FIR_STOP_WEIGHT = 30.0
FIR_MAX_PASSBAND_RIPPLE_DB = 0.3
FIR_RIPPLE_PENALTY = 200.0  # dB of stop band per dB of ripple above the limit
AR2_MAX_POLE_RADIUS = 0.96
AR2_MAX_PEAK_GAIN = 16.0

# ARMA4 front filters for 44.1 kHz input: fourth-order elliptic low-passes.
ARMA_PASS, ARMA_STOP, ARMA_RIPPLE_DB = 0.8, 1.2, 0.5
ARMA_INPUT_RATE = 44100

# Fractional interpolator: 144 phases of 6 taps; pass band up to
# FRAC_PASS × its input rate, images suppressed from FRAC_STOP × that rate on.
FRAC_PHASES, FRAC_TAPS = 144, 6
FRAC_PASS, FRAC_STOP = 0.25, 0.72
FRAC_STOP_WEIGHT = 10.0


# ---------------------------------------------------------------- helpers

def q(value, frac_bits, what):
    """Rounds to a signed 16-bit fixed-point value, refusing overflow."""
    v = int(np.round(value * (1 << frac_bits)))
    if not -32768 <= v <= 32767:
        sys.exit(f"{what}: {value} does not fit 16 bits in Q{frac_bits}")
    return v


def allpass(a, z):
    return (a + 1 / z) / (1 + a / z)


def halfband(branch0, branch1, w):
    """½[A0(z²) + z⁻¹A1(z²)] at w (radians per sample of the higher rate)."""
    z = np.exp(1j * w)
    a0 = np.ones_like(z)
    a1 = np.ones_like(z)
    for c in branch0:
        a0 = a0 * allpass(c, z * z)
    for c in branch1:
        a1 = a1 * allpass(c, z * z)
    return 0.5 * (a0 + a1 / z)


def split_branches(coefs):
    c = np.sort(coefs)
    return c[0::2], c[1::2]


def design_halfband(sections_per_branch, delta):
    """Minimax stop band of the polyphase all-pass half-band filter."""
    ws = np.linspace(np.pi / 2 + 2 * np.pi * delta, np.pi, 1500)

    def cost(x):
        if np.any(x <= 0) or np.any(x >= 1):
            return 10.0
        b0, b1 = split_branches(x)
        return np.max(np.abs(halfband(b0, b1, ws)))

    n = 2 * sections_per_branch
    best = None
    for start in (np.linspace(0.05, 0.9, n), np.linspace(0.1, 0.8, n), np.linspace(0.02, 0.95, n)):
        r = minimize(cost, start, method="Nelder-Mead",
                     options=dict(xatol=1e-11, fatol=1e-13, maxiter=40000))
        if best is None or r.fun < best.fun:
            best = r
    return np.sort(best.x)


def allpass_q16(a, what):
    """Q16 coefficient of an all-pass section: a itself below one half,
    a − 1 from one half on (the two forms the filter code uses)."""
    return q(a, 16, what) if a < 0.5 else q(a - 1, 16, what)


def notch_response(b1, a1, a2, gain, w):
    z = np.exp(-1j * w)
    return gain * (1 + b1 * z + z * z) / (1 - a1 * z - a2 * z * z)


def design_up2_hq():
    """Four all-pass sections and a notch biquad, optimised together."""
    delta = UP2_HQ_DELTA
    ws = np.linspace(np.pi / 2 + 2 * np.pi * delta, np.pi, 1500)
    wp = np.linspace(0, np.pi / 2 - 2 * np.pi * delta, 500)
    start = design_halfband(2, delta)

    def parts(p):
        wn, r = p[4], p[5]
        b1, a1, a2 = -2 * np.cos(wn), 2 * r * np.cos(wn), -r * r
        gain = (1 - a1 - a2) / (2 + b1)
        return np.sort(p[:4]), (b1, a1, a2, gain)

    def cost(p):
        if np.any(p[:4] <= 0) or np.any(p[:4] >= 1) or not 0 < p[5] < 0.99 \
                or not np.pi / 2 < p[4] < np.pi:
            return 1e3
        x, n = parts(p)
        b0, bb1 = split_branches(x)
        hs = np.abs(halfband(b0, bb1, ws) * notch_response(*n, ws))
        hp = np.abs(halfband(b0, bb1, wp) * notch_response(*n, wp))
        deviation = np.max(np.abs(20 * np.log10(hp)))
        return 20 * np.log10(np.max(hs)) + 1000 * max(0.0, deviation - UP2_HQ_MAX_PASSBAND_DEVIATION_DB)

    best = None
    for wn0 in np.linspace(np.pi / 2 + 2 * np.pi * delta + 0.05, np.pi - 0.05, 8):
        for r0 in (0.3, 0.6, 0.85):
            res = minimize(cost, np.r_[start, wn0, r0], method="Nelder-Mead",
                           options=dict(maxiter=20000, xatol=1e-10, fatol=1e-11))
            if best is None or res.fun < best.fun:
                best = res
    return parts(best.x)


def design_down_fir(phases, taps, ratio, pass_rel, stop_rel):
    """AR2 at the input rate followed by a symmetric polyphase FIR prototype of
    phases × taps coefficients at phases × the input rate. The pole pair and
    the weight of the stop band are searched for; for each choice the FIR is
    the weighted least-squares fit of the low-pass target divided by the
    AR2's magnitude, and the choice with the deepest stop band whose pass
    band stays within the ripple limit wins."""
    length = taps * phases
    nyq_out = ratio / 2                       # cycles per input sample
    fp, fs = pass_rel * nyq_out, min(stop_rel * nyq_out, phases / 2)
    nu = np.linspace(0, phases / 2, 400 * phases)  # the prototype's whole band
    in_pass, in_stop = nu <= fp, nu >= fs
    centre = (length - 1) / 2
    basis = np.array([2 * np.cos(2 * np.pi * nu / phases * (centre - k))
                      for k in range(length // 2)]).T
    target = np.where(in_pass, float(phases), 0.0)
    used = in_pass | in_stop
    z = np.exp(-2j * np.pi * nu)

    def build(radius, angle, log_stop_weight):
        a1, a2 = 2 * radius * np.cos(angle), -radius * radius
        ar = 1 / np.abs(1 - a1 * z - a2 * z * z)
        weight = np.where(in_pass, 1.0, 0.0) + np.where(in_stop, np.exp(log_stop_weight), 0.0)
        m = basis * ar[:, None]
        half, *_ = np.linalg.lstsq(m[used] * weight[used, None], target[used] * weight[used],
                                   rcond=None)
        return (a1, a2), half, ar

    def cost(x):
        radius, angle, log_w = x
        if not 0 <= radius <= AR2_MAX_POLE_RADIUS or not 0 <= angle <= np.pi \
                or not -3 <= log_w <= 8:
            return 1e3
        (_, _), half, ar = build(radius, angle, log_w)
        if ar.max() > AR2_MAX_PEAK_GAIN:
            return 1e3
        resp = (basis @ half) * ar / phases
        ripple = np.max(np.abs(20 * np.log10(np.abs(resp[in_pass]))))
        stop = 20 * np.log10(np.max(np.abs(resp[in_stop])) + 1e-12)
        return stop + FIR_RIPPLE_PENALTY * max(0.0, ripple - FIR_MAX_PASSBAND_RIPPLE_DB)

    best = None
    for r0 in (0.5, 0.85):
        for th0 in np.linspace(0.2, np.pi - 0.2, 4) * min(1.0, 2 * nyq_out):
            for w0 in (0.0, np.log(FIR_STOP_WEIGHT)):
                res = minimize(cost, [r0, th0, w0], method="Nelder-Mead",
                               options=dict(xatol=1e-7, fatol=1e-9, maxiter=2000))
                if best is None or res.fun < best.fun:
                    best = res
    (a1, a2), half, _ = build(*best.x)
    prototype = np.r_[half, half[::-1]]
    return (a1, a2), prototype


def fir_table(ar2, prototype, phases, distinct, what):
    """[AR2 (Q14), then per phase its first `distinct` taps (Q14)]."""
    values = [q(ar2[0], 14, what), q(ar2[1], 14, what)]
    for ph in range(phases):
        values += [q(prototype[ph + phases * j], 14, what) for j in range(distinct)]
    return values


def design_arma4(rate_out):
    nyq = rate_out / 2
    fp, fs = ARMA_PASS * nyq, ARMA_STOP * nyq
    lo, hi = 10.0, 120.0
    for _ in range(50):                       # the deepest stop band order 4 reaches
        rs = (lo + hi) / 2
        n, _ = signal.ellipord(fp, fs, ARMA_RIPPLE_DB, rs, fs=ARMA_INPUT_RATE)
        lo, hi = (rs, hi) if n <= 4 else (lo, rs)
    z, p, k = signal.ellip(4, ARMA_RIPPLE_DB, lo, fp, fs=ARMA_INPUT_RATE, output="zpk")
    zu = sorted([x for x in z if x.imag > 0], key=lambda x: np.angle(x))
    pu = sorted([x for x in p if x.imag > 0], key=lambda x: abs(x))
    # Lower-Q poles first with the zero farther out, the sharp pair last.
    sections = []
    for zero, pole in zip(zu[::-1], pu):
        sections.append((-2 * zero.real, 2 * pole.real, -abs(pole) ** 2))
    dc = 1.0
    for b1, a1, a2 in sections:
        dc *= (2 + b1) / (1 - a1 - a2)
    gain = 1 / dc
    return gain, sections, lo


def arma_table(gain, sections, what):
    values = [q(gain, 14, what)]
    for b1, a1, a2 in sections:
        values += [q(b1, 14, what), q(a1, 14, what), q(a2, 14, what)]
    return values


def design_frac_fir():
    length = FRAC_PHASES * FRAC_TAPS
    nu = np.linspace(0, FRAC_PHASES / 2, 40000)   # cycles per input sample
    in_pass = nu <= FRAC_PASS
    in_stop = nu >= FRAC_STOP
    centre = (length - 1) / 2
    basis = np.array([2 * np.cos(2 * np.pi * nu / FRAC_PHASES * (centre - k))
                      for k in range(length // 2)]).T
    weight = np.where(in_pass, 1.0, 0.0) + np.where(in_stop, FRAC_STOP_WEIGHT, 0.0)
    target = np.where(in_pass, float(FRAC_PHASES), 0.0)
    used = in_pass | in_stop
    half, *_ = np.linalg.lstsq(basis[used] * weight[used, None], target[used] * weight[used],
                               rcond=None)
    prototype = np.r_[half, half[::-1]]
    # Q15 holds values below 1: scale down just enough (a fraction of a dB).
    peak = np.max(np.abs(prototype))
    if peak > 32767 / 32768:
        prototype = prototype * (32767 / 32768) / peak
    rows = [[q(prototype[ph + FRAC_PHASES * j], 15, "frac FIR") for j in range(FRAC_TAPS // 2)]
            for ph in range(FRAC_PHASES)]
    return rows, prototype


# ------------------------------------------------------------- evaluation

def report_halfband(name, branch0, branch1, delta, notch=None):
    w = np.linspace(0, np.pi, 4000)
    h = halfband(branch0, branch1, w)
    if notch is not None:
        h = h * notch_response(*notch, w)
    mag = 20 * np.log10(np.abs(h) + 1e-15)
    pb = w <= np.pi / 2 - 2 * np.pi * delta
    sb = w >= np.pi / 2 + 2 * np.pi * delta
    print(f"{name}: pass band ±{np.max(np.abs(mag[pb])):.3f} dB up to {0.25 - delta:.3f} fs, "
          f"stop band {np.max(mag[sb]):.1f} dB from {0.25 + delta:.3f} fs")


def report_fir(name, ar2, prototype, phases, ratio, pass_rel, stop_rel):
    nu = np.linspace(0, phases / 2, 6000)
    z = np.exp(-2j * np.pi * nu)
    ar = 1 / np.abs(1 - ar2[0] * z - ar2[1] * z * z)
    w = 2 * np.pi * nu / phases
    f = np.abs(np.exp(-1j * np.outer(w, np.arange(len(prototype)))) @ prototype)
    mag = 20 * np.log10(f * ar / phases + 1e-15)
    nyq = ratio / 2
    pb, sb = nu <= pass_rel * nyq, nu >= min(stop_rel * nyq, phases / 2)
    print(f"{name}: pass band ±{np.max(np.abs(mag[pb])):.2f} dB, stop band {np.max(mag[sb]):.1f} dB, "
          f"AR2 peak gain {ar.max():.1f}")


# ----------------------------------------------------------------- output

def c_array(ctype, name, values, per_line=10):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return f"const {ctype} {name}[{len(values)}] = {{\n" + "\n".join(lines) + "\n};\n"


def build_tables(report):
    tables = []   # (name, values or rows)

    d0, d1 = split_branches(design_halfband(1, DOWN2_DELTA))
    tables.append(("SBL_resampler_down2_0", [allpass_q16(d0[0], "down2_0")]))
    tables.append(("SBL_resampler_down2_1", [allpass_q16(d1[0], "down2_1")]))
    if d0[0] >= 0.5 or d1[0] < 0.5:
        sys.exit("down2: branch coefficients not in the forms the filter code uses")

    l0, l1 = split_branches(design_halfband(1, UP2_LQ_DELTA))
    tables.append(("SBL_resampler_up2_lq_0", [allpass_q16(l0[0], "up2_lq_0")]))
    tables.append(("SBL_resampler_up2_lq_1", [allpass_q16(l1[0], "up2_lq_1")]))
    if l0[0] >= 0.5 or l1[0] < 0.5:
        sys.exit("up2 LQ: branch coefficients not in the forms the filter code uses")

    hq, notch = design_up2_hq()
    h0, h1 = split_branches(hq)
    for branch in (h0, h1):
        if not (branch[0] < 0.5 <= branch[1]):
            sys.exit("up2 HQ: each branch needs one section below and one above one half")
    tables.append(("SBL_resampler_up2_hq_0", [allpass_q16(c, "up2_hq_0") for c in h0]))
    tables.append(("SBL_resampler_up2_hq_1", [allpass_q16(c, "up2_hq_1") for c in h1]))
    tables.append(("SBL_resampler_up2_hq_notch", [q(v, 14, "notch") for v in notch]))

    if report:
        report_halfband("down2", d0, d1, DOWN2_DELTA)
        report_halfband("up2 LQ", l0, l1, UP2_LQ_DELTA)
        report_halfband("up2 HQ", h0, h1, UP2_HQ_DELTA, notch)

    firs = [("SBL_Resampler_3_4_COEFS", 3, 12, 3 / 4, FIR_PASS, FIR_STOP, 6),
            ("SBL_Resampler_2_3_COEFS", 2, 12, 2 / 3, FIR_PASS, FIR_STOP, 6),
            ("SBL_Resampler_1_2_COEFS", 1, 12, 1 / 2, FIR_PASS, FIR_STOP, 6),
            ("SBL_Resampler_3_8_COEFS", 3, 12, 3 / 8, FIR_PASS, FIR_STOP, 6),
            ("SBL_Resampler_1_3_COEFS", 1, 12, 1 / 3, FIR_PASS, FIR_STOP, 6),
            ("SBL_Resampler_2_3_COEFS_LQ", 2, 4, 2 / 3, FIR_LQ_PASS, FIR_LQ_STOP, 4),
            ("SBL_Resampler_1_3_COEFS_LQ", 1, 6, 1 / 3, FIR_LQ_PASS, FIR_LQ_STOP, 3)]
    for name, phases, taps, ratio, p, s, distinct in firs:
        ar2, proto = design_down_fir(phases, taps, ratio, p, s)
        if phases == 2 and taps == 4:
            # 2 outputs per 3 inputs: the second phase is the first reversed.
            values = [q(ar2[0], 14, name), q(ar2[1], 14, name)] + \
                     [q(proto[2 * j], 14, name) for j in range(4)]
        else:
            values = fir_table(ar2, proto, phases, distinct, name)
        tables.append((name, values))
        if report:
            report_fir(name, ar2, proto, phases, ratio, p, s)

    for out_rate in (8000, 12000, 16000, 24000, 32000):
        gain, sections, rs = design_arma4(out_rate)
        name = f"SBL_Resampler_{out_rate // 100}_441_ARMA4_COEFS"
        tables.append((name, arma_table(gain, sections, name)))
        if report:
            print(f"{name}: elliptic, ±{ARMA_RIPPLE_DB / 2} dB to {ARMA_PASS * out_rate / 2:.0f} Hz, "
                  f"{rs:.1f} dB from {ARMA_STOP * out_rate / 2:.0f} Hz")

    rows, proto = design_frac_fir()
    tables.append(("SBL_resampler_frac_FIR_144", rows))
    if report:
        nu = np.linspace(0, FRAC_PHASES / 2, 40000)
        w = 2 * np.pi * nu / FRAC_PHASES
        resp = np.abs(np.exp(-1j * np.outer(w, np.arange(len(proto)))) @ proto) / FRAC_PHASES
        mag = 20 * np.log10(resp + 1e-15)
        print(f"frac FIR: pass band ±{np.max(np.abs(mag[nu <= FRAC_PASS])):.3f} dB up to "
              f"{FRAC_PASS} fs, images {np.max(mag[nu >= FRAC_STOP]):.1f} dB from {FRAC_STOP} fs")
    return tables


def render(tables):
    body = []
    for name, values in tables:
        if values and isinstance(values[0], list):
            flat = [v for row in values for v in row]
            lines = ["    {" + ", ".join(str(v) for v in row) + "}," for row in values]
            body.append(f"const int16_t {name}[{len(values)}][{len(values[0])}] = {{\n" +
                        "\n".join(lines) + "\n};\n")
        else:
            body.append(c_array("int16_t", name, values))
    body_text = "\n".join(body)
    digest = hashlib.sha256(body_text.encode()).hexdigest()
    header = (
        "// Generated by tools/sable/resampler_design.py; do not edit by hand.\n"
        f"// Design version {DESIGN_VERSION}; SHA-256 of the tables below: {digest}\n"
        "// The designs and the fixed-point formats are described in\n"
        "// tools/sable/README.md and in resampler_tables.h.\n"
        "#include \"codecs/sable/resampler_tables.h\"\n\n")
    return header + body_text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    text = render(build_tables(args.report))
    path = os.path.normpath(OUTPUT)
    if args.check:
        with open(path) as f:
            if f.read() != text:
                sys.exit(f"{path} differs from what the design gives")
        print(f"{path} matches design version {DESIGN_VERSION}")
        return
    with open(path, "w") as f:
        f.write(text)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
