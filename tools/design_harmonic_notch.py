#!/usr/bin/env python3
"""Designs the mains-harmonics band-stop cascade and writes dsp/harmonic_notch_tables.h.

Each band of sample rates has one design rate and six fourth-order sections, one per harmonic
k = 1..6 of 50 Hz. A section is the bilinear transform of an analogue band-stop made from a
second-order low-pass prototype:

  * band edges f1 = 50k - 5 Hz and f2 = 50k + 5 Hz, pre-warped, so the double zero sits at the
    geometric centre sqrt(f1 * f2) = sqrt((50k)^2 - 25) Hz of the design rate;
  * prototype pole pair s^2 + 2 cos(pi/8) wc s + wc^2 (the low-Q pair of a fourth-order
    Butterworth), which gives pole pairs about 3 Hz either side of the notch;
  * wc is set so that the band edges, 5 Hz either side of the notch, are about 10 dB down.
    Its exact value is taken from the 8000 Hz rows we already ship, so that the new bands are
    built the same way;
  * the section is scaled to unity gain at DC. Because the pre-warped bandwidth times the
    bilinear constant over (K^2 + W0^2) is tan(pi * 10 / fs) for every k, b0 and a4 come out the
    same for all six sections of a band.

Rows are b4, b3, b2, b1, b0, a4, a3, a2, a1 (numerator z^-4..z^0, denominator z^-4..z^-1, a0 = 1).
Every row is written from the design at full precision. The script checks that the design
reproduces every row we already ship (given to twelve digits) within 1e-10; those twelve-digit rows
lose up to 0.03 dB of DC gain to rounding at the highest rates, the full-precision ones do not.

Usage: design_harmonic_notch.py [--check]   (--check compares with the committed header)
"""

import math
import os
import sys

BANDS = [  # (highest rate of the band or None, design rate)
    (11025, 8000),
    (20000, 16000),
    (25000, 22050),
    (32000, 32000),
    (None, 44100),
]

# Shipped rows as (b0, b1, b2, a4, a3, a2, a1); b4 = b0 and b3 = b1.
SHIPPED = {
    8000: [
        (0.988896448125, -3.95256665594, 5.92734272001, 0.977865451664, -3.930449002, 5.9272701646, -3.97468430988),
        (0.988896448125, -3.94342244784, 5.90908940146, 0.977865451664, -3.92135596278, 5.90901684604, -3.96548893289),
        (0.988896448125, -3.92819776814, 5.87879227159, 0.977865451664, -3.90621647689, 5.87871971618, -3.95017905939),
        (0.988896448125, -3.90691609221, 5.8366381223, 0.977865451664, -3.88505388833, 5.83656556688, -3.9287782961),
        (0.988896448125, -3.87961023485, 5.78288684792, 0.977865451664, -3.85790082826, 5.7828142925, -3.90131964144),
        (0.988896448125, -3.8463222997, 5.71786984294, 0.977865451664, -3.82479916474, 5.71779728752, -3.86784543466),
    ],
    16000: [(0.994426320403, -3.97694620725, 5.96503991854, 0.988870880952, -3.96581921199, 5.9650216784, -3.9880732025)],
    22050: [(0.99595122576, -3.98340460926, 5.97490680723, 0.991912070212, -3.97531749215, 5.97489718854, -3.99149172637)],
    32000: [(0.997207654713, -3.98864031514, 5.98286532992, 0.994419882207, -3.98306046357, 5.98286075714, -3.99422016671)],
    44100: [(0.997972709784, -3.99179056136, 5.98763570568, 0.995947829119, -3.98773849228, 5.98763329613, -3.99584263045)],
}

DAMPING = 2.0 * math.cos(math.pi / 8.0)
HALF_WIDTH_HZ = 5.0


def pmul(a, b):
    r = [0.0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    return r


def padd(*ps):
    r = [0.0] * max(len(p) for p in ps)
    for p in ps:
        for i, x in enumerate(p):
            r[i] += x
    return r


def design_section(fs, k, wc):
    """Returns (b0, b1, b2, a4, a3, a2, a1) of the section for harmonic k at design rate fs."""
    f = 50.0 * k
    w1 = math.tan(math.pi * (f - HALF_WIDTH_HZ) / fs)  # bilinear constant K = 1
    w2 = math.tan(math.pi * (f + HALF_WIDTH_HZ) / fs)
    w0sq = w1 * w2
    bw = w2 - w1
    c0 = wc * wc
    c1 = DAMPING * wc
    # H(s) = c0 (s^2 + w0^2)^2 / (bw^2 s^2 + c1 bw s (s^2 + w0^2) + c0 (s^2 + w0^2)^2),
    # s = (1 - z^-1) / (1 + z^-1); every term multiplied by (1 + z^-1)^4.
    u = [1.0, -1.0]
    v = [1.0, 1.0]
    q = padd(pmul(u, u), [w0sq * x for x in pmul(v, v)])
    num = [c0 * x for x in pmul(q, q)]
    den = padd([bw * bw * x for x in pmul(pmul(u, u), pmul(v, v))],
               [c1 * bw * x for x in pmul(pmul(u, v), q)],
               [c0 * x for x in pmul(q, q)])
    b = [x / den[0] for x in num]
    a = [x / den[0] for x in den]
    return (b[0], b[1], b[2], a[4], a[3], a[2], a[1])


def prototype_cutoff():
    """wc from the shipped rows: first b0 and a4 of an 8000 Hz row (functions of wc only)."""
    b0, _, _, a4, _, _, _ = SHIPPED[8000][0]
    t = math.tan(math.pi * 2.0 * HALF_WIDTH_HZ / 8000.0)
    # b0 = c0 / (c0 + c1 t + t^2) and a4 = (c0 - c1 t + t^2) / (c0 + c1 t + t^2)
    c0 = 2.0 * t * t / ((1.0 + a4) / b0 - 2.0)
    # That inversion is ill-conditioned in the last digits; refine against every shipped row.
    def worst(wc):
        return max(max(abs(x - y) for x, y in zip(design_section(fs, k, wc), row))
                   for fs, rows in SHIPPED.items() for k, row in enumerate(rows, 1))
    lo, hi = math.sqrt(c0) * 0.999, math.sqrt(c0) * 1.001
    for _ in range(200):
        m1, m2 = lo + (hi - lo) / 3.0, hi - (hi - lo) / 3.0
        if worst(m1) < worst(m2):
            hi = m2
        else:
            lo = m1
    return 0.5 * (lo + hi)


def response_db(row, fs, f):
    b0, b1, b2, a4, a3, a2, a1 = row
    z = complex(math.cos(2 * math.pi * f / fs), -math.sin(2 * math.pi * f / fs))
    num = b0 + b1 * z + b2 * z ** 2 + b1 * z ** 3 + b0 * z ** 4
    den = 1 + a1 * z + a2 * z ** 2 + a3 * z ** 3 + a4 * z ** 4
    return 20 * math.log10(abs(num / den))


def build_tables():
    wc = prototype_cutoff()
    tables = []
    worst = 0.0
    for _, fs in BANDS:
        rows = []
        for k in range(1, 7):
            row = design_section(fs, k, wc)
            shipped = SHIPPED.get(fs, [])
            if k <= len(shipped):
                worst = max(worst, max(abs(x - y) for x, y in zip(row, shipped[k - 1])))
            rows.append(row)
        tables.append((fs, rows))
    if worst > 1e-10:
        sys.exit("design does not reproduce the shipped rows (worst difference %g)" % worst)
    # The rule: about 10 dB down 5 Hz either side of every notch, unity gain at DC.
    for fs, rows in tables:
        for k, row in enumerate(rows, 1):
            f = math.sqrt((50.0 * k) ** 2 - 25.0)
            for edge in (f - HALF_WIDTH_HZ, f + HALF_WIDTH_HZ):
                att = -response_db(row, fs, edge)
                if not 8.0 < att < 12.0:
                    sys.exit("band %d section %d: %.2f dB at %.2f Hz" % (fs, k, att, edge))
            if abs(response_db(row, fs, 0.0)) > 1e-5:
                sys.exit("band %d section %d: DC gain is not 1" % (fs, k))
    return wc, worst, tables


def render(wc, worst, tables):
    out = []
    out.append("#pragma once")
    out.append("// Generated by tools/design_harmonic_notch.py; do not edit. Band-stop sections on the")
    out.append("// first six harmonics of 50 Hz, one table per band of sample rates.")
    out.append("// Prototype cutoff %.12f; largest difference from the shipped rows %.3g." % (wc, worst))
    out.append("// Row: b4, b3, b2, b1, b0, a4, a3, a2, a1 (a0 = 1).")
    out.append("")
    out.append("// clang-format off")
    out.append("namespace harmonic_notch {")
    out.append("")
    out.append("constexpr int kSections = 6;")
    out.append("constexpr int kBands = %d;" % len(tables))
    out.append("")
    out.append("struct Band {")
    out.append("    int maxRate;     // highest sample rate served by this band (0: no limit)")
    out.append("    int designRate;  // rate the sections were designed for")
    out.append("    double rows[kSections][9];")
    out.append("};")
    out.append("")
    out.append("constexpr Band kTable[kBands] = {")
    for (maxrate, _), (fs, rows) in zip(BANDS, tables):
        out.append("    {%d, %d, {" % (maxrate or 0, fs))
        for b0, b1, b2, a4, a3, a2, a1 in rows:
            vals = [b0, b1, b2, b1, b0, a4, a3, a2, a1]
            out.append("        {" + ", ".join(repr(float(x)) for x in vals) + "},")
        out.append("    }},")
    out.append("};")
    out.append("")
    out.append("}  // namespace harmonic_notch")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "dsp", "harmonic_notch_tables.h")
    text = render(*build_tables())
    if "--check" in sys.argv[1:]:
        with open(target) as f:
            if f.read() != text:
                sys.exit("%s is not what the design gives; run %s" % (target, sys.argv[0]))
        print("harmonic notch tables match the design")
        return
    with open(target, "w") as f:
        f.write(text)
    print("wrote", target)


if __name__ == "__main__":
    main()
