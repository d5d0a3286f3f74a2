#!/usr/bin/env python3
"""Writes internal/tables_hx850.cpp: the value and text lists, the fitting and
controller rows of both HX850 data sets, and for every fitting row the chip
code or physical value of each of its indexes.

VeltaroLibrary1's rows are written out below; orvia2_q860LE's are derived from
them by its list of differences. Run it after changing a row; its output is
checked in and is what builds:  python3 tools/gen_tables_hx850.py
"""
import os
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "internal", "tables_hx850.cpp")
# The shared generator's helpers and the texts both libraries show.
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "common", "model", "tools"))
from gen_tables import BANDS, RATIOS, fam, list_ids, num, steps, u16  # noqa: E402


def doubling(a, b):
    out = [a]
    while out[-1] < b:
        out.append(out[-1] * 2)
    assert out[-1] == b
    return out


# Frequency table A of the filter design; the centre and corner codes are
# positions in it.
FREQ_A = [10, 125, 133, 140, 150, 160, 170, 180, 190, 200, 212, 224, 237, 250, 265, 280, 300, 315, 335, 355, 375,
          400, 425, 450, 475, 500, 530, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120, 1180,
          1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150,
          3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300, 6700, 7100, 7500, 8000, 8500,
          9000, 9500, 10000, 10600, 11200, 11800, 12500, 13300, 14000, 15000, 16000]
assert len(FREQ_A) == 86
Q_TABLE = [0.7079, 0.7943, 0.8913, 1, 1.122, 1.2589, 1.4125, 1.5849, 1.7783, 1.9953, 2.2387, 2.5119, 2.8184,
           3.1623, 3.5481, 3.9811, 4.4668, 5.0119, 5.6234, 6.3096, 7.0795, 7.9433, 8.9125, 10, 11.2202, 12.5893,
           14.1254, 15.849, 17.7828, 19.9526, 22.3872, 25.1189]

# ------------------------------------------------- VeltaroLibrary1's lists
L24 = [750, 800, 850, 900, 950, 1000, 1060, 1120, 1180, 1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120,
       2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000,
       6300, 6700, 7100, 7500]
VALUES1 = [
    steps(0.3125, 1.3125, 0.125),
    steps(0.6875, 2.0625, 0.125),
    steps(1.0625, 3.0625, 0.125),
    steps(40, 80, 2),
    steps(70, 110, 2),
    steps(-18, 42, 2),
    doubling(4, 8192),
    steps(-22, 12, 2),
    steps(-22, 0, 2),
    steps(-30, 0, 2),
    [125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 8000],
    steps(0, 1, 0.01),
    doubling(0.03125, 2048),
    steps(20, 48, 2),
    steps(0, -24, -1),
    [125, 160, 180, 200, 224, 250, 315, 335, 375, 400, 450, 500, 530, 560, 600, 630, 710, 800, 900, 950, 1000,
     1250, 1500],
    [250, 300, 335, 375, 400, 425, 450, 475, 500, 530, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950, 1000,
     1060, 1120, 1180, 1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500],
    steps(-22, -8, 1) + [-6, -4, -2, 0],
    Q_TABLE[3:28],
    [500, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120, 1180, 1250, 1330, 1400, 1500, 1600,
     1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550, 3750, 4000, 4500, 5000,
     5300, 5600, 6000],
    steps(-22, -10, 1) + [-8, -6, -4, -2, 0],
    [500, 600, 670, 800, 900, 1000, 1120, 1180, 1250, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2500, 2650,
     2800, 3000, 3350, 3750, 4000, 4250, 4500, 4750, 5000, 5600, 6000, 6300, 6700, 7100],
    [-15, -10, -6, -5, -4, -3, -2, -1, 0],
    Q_TABLE,
    L24,
    [1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550, 3750, 4000, 4250, 4500],
    steps(-30, 30, 5),
    [1000, 1180, 1250, 1400, 1600, 1700, 1900, 2000, 2240, 2370, 2650, 2800, 3350, 3750, 4000, 4500, 4750, 5000,
     5300, 5600, 6000, 6300, 6700, 7100, 7500, 8000],
    steps(1, 50, 1),
    steps(0, 12, 3),
    steps(-12, 6, 1),
    [500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000],
    [0, -6, -12],
    steps(1.4375, 4.0625, 0.125),
    steps(2.0625, 5.0625, 0.125),
    steps(3.0625, 6.0625, 0.125),
    steps(4.0625, 7.5625, 0.125),
    steps(-80, -6, 1),
    FREQ_A[:73],
    FREQ_A[:74],
    steps(0, 12, 3),
    [0, 6, 13, 19, 26, 32, 39, 45, 52, 58, 65, 71, 77, 84, 90, 97, 100],
    doubling(4, 8192),
]
EXPECTED_COUNTS = [9, 12, 17, 21, 21, 31, 12, 18, 12, 16, 14, 101, 17, 15, 25, 23, 37, 19, 25, 41, 18, 33, 9, 32,
                   41, 16, 13, 26, 50, 5, 19, 10, 3, 22, 25, 25, 29, 75, 73, 74, 5, 17, 12]
assert [len(v) for v in VALUES1] == EXPECTED_COUNTS

TEXTS1 = [
    RATIOS,
    ["1 mic omni", "2 mic omni", "directional", "rear only", "dai mode", "iAmbitDetect Single Mic", "mic plus dai",
     "adaptive directional", "auto adm", "iAmbitDetect"],
    ["Off", "1:2", "1:3"],
    ["1st order", "2nd order"],
    ["1st order", "2nd order"],
    ["disabled", "enabled"],
    ["Flat", "Bandlimited"],
    ["Off", "Pre VC", "Post VC", "Noise Only Pre VC", "Noise Only Post VC"],
    ["2nd order", "4th order"],
    ["5 s", "10 s", "15 s", "20 s", "25 s", "30 s", "35 s", "40 s"],
    ["Melody %d" % i for i in range(1, 9)],
]


# ------------------------------------------------- VeltaroLibrary1's rows
# (names, max, initial, type, list, units, channel (None: n-1), group,
# subgroup, ids). Types: 0 single bit, 1 list, 3 text list, 4 discrete.
FITTING1 = [
    (fam("LTH"), 20, 5, 1, "V3", "dBSPL", None, 0, 0, [5, 6, 7, 8, 264, 265, 266, 267]),
    (["AGCO"], 15, 15, 1, "V9", "dB", 8, 0, 0, [67]),
    (fam("LLGAIN"), 30, 27, 1, "V5", "dB", None, 0, 1, [13, 14, 15, 16, 272, 273, 274, 275]),
    (fam("UTH"), 20, 15, 1, "V4", "dBSPL", None, 0, 2, [9, 10, 11, 12, 268, 269, 270, 271]),
    (fam("CR"), 21, 5, 3, "T0", "", None, 0, 3, [21, 22, 23, 24, 280, 281, 282, 283]),
    (fam("SQUELCH"), 14, 5, 1, "V13", "dB", None, 0, 4, [73, 74, 75, 76, 304, 305, 306, 307]),
    (fam("SQRATIO"), 2, 0, 3, "T2", "", None, 0, 5, [85, 86, 87, 88, 316, 317, 318, 319]),
    (fam("FA"), 11, 1, 1, "V6", "ms", None, 1, 0, [30, 34, 38, 42, 288, 292, 296, 300]),
    (["Slow Attack"], 16, 6, 1, "V12", "ms", 8, 1, 0, [70]),
    (fam("FR"), 11, 2, 1, "V6", "ms", None, 1, 1, [31, 35, 39, 43, 289, 293, 297, 301]),
    (["Slow Release"], 16, 12, 1, "V12", "ms", 8, 1, 1, [71]),
    (fam("SA"), 11, 5, 1, "V6", "ms", None, 1, 2, [32, 36, 40, 44, 290, 294, 298, 302]),
    (["AGCO Adaptive Mode"], 1, 1, 3, "T5", "", 8, 1, 2, [236]),
    (fam("SR"), 11, 11, 1, "V6", "ms", None, 1, 3, [33, 37, 41, 45, 291, 295, 299, 303]),
    (fam("SQA"), 11, 5, 1, "V6", "ms", None, 1, 4, [77, 79, 81, 83, 308, 310, 312, 314]),
    (fam("SQR"), 11, 0, 1, "V6", "ms", None, 1, 5, [78, 80, 82, 84, 309, 311, 313, 315]),
    (BANDS, 24, 6, 1, "V14", "dB", 0, 2, 0, list(range(90, 106))),
    (["CF1"], 8, 1, 1, "V0", "kHz", 1, 2, 0, [1]),
    (["CF2"], 11, 1, 1, "V1", "kHz", 1, 2, 1, [2]),
    (["CF3"], 16, 2, 1, "V2", "kHz", 1, 2, 2, [3]),
    (["CF4"], 21, 5, 1, "V33", "kHz", 1, 2, 3, [260]),
    (["CF5"], 24, 5, 1, "V34", "kHz", 1, 2, 4, [261]),
    (["CF6"], 24, 5, 1, "V35", "kHz", 1, 2, 5, [262]),
    (["CF7"], 28, 8, 1, "V36", "kHz", 1, 2, 6, [263]),
    (["EQ1Centre"], 22, 7, 1, "V15", "Hz", 0, 3, 0, [200]),
    (["EQ1Order"], 1, 1, 3, "T3", "", 0, 3, 0, [203]),
    (["EQ2Centre"], 36, 5, 1, "V16", "Hz", 0, 3, 0, [204]),
    (["EQ2Depth"], 18, 13, 1, "V17", "dB", 0, 3, 0, [205]),
    (["EQ2Q"], 24, 14, 1, "V18", "", 0, 3, 0, [206]),
    (["EQ3Centre"], 40, 12, 1, "V19", "Hz", 0, 3, 0, [208]),
    (["EQ3Depth"], 17, 15, 1, "V20", "dB", 0, 3, 0, [209]),
    (["EQ3Q"], 24, 16, 1, "V18", "", 0, 3, 0, [210]),
    (["EQ4Centre"], 32, 20, 1, "V21", "Hz", 0, 3, 0, [212]),
    (["EQ4Depth"], 8, 6, 1, "V22", "dB", 0, 3, 0, [213]),
    (["EQ4Q"], 31, 18, 1, "V23", "", 0, 3, 0, [214]),
    (["EQ5Centre"], 40, 7, 1, "V24", "Hz", 0, 4, 0, [216]),
    (["EQ5Depth"], 18, 14, 1, "V17", "dB", 0, 4, 0, [217]),
    (["EQ5Q"], 24, 18, 1, "V18", "", 0, 4, 0, [218]),
    (["EQ6Centre"], 15, 8, 1, "V25", "Hz", 0, 4, 0, [220]),
    (["EQ6Depth"], 12, 6, 1, "V26", "dB", 0, 4, 0, [221]),
    (["EQ6Q"], 31, 22, 1, "V23", "", 0, 4, 0, [222]),
    (["EQ7Centre"], 15, 8, 1, "V25", "Hz", 0, 4, 0, [224]),
    (["EQ7Depth"], 12, 6, 1, "V26", "dB", 0, 4, 0, [225]),
    (["EQ7Q"], 31, 22, 1, "V23", "", 0, 4, 0, [226]),
    (["EQ8Centre"], 25, 23, 1, "V27", "Hz", 0, 4, 0, [228]),
    (["EQ8Order"], 1, 1, 3, "T4", "", 0, 4, 0, [231]),
    (["WidebandGain"], 17, 14, 1, "V7", "dB", 0, 5, 0, [49]),
    (["VC"], 11, 11, 1, "V8", "dB", 0, 5, 0, [50]),
    (["PC"], 15, 15, 1, "V9", "dB", 0, 5, 0, [57]),
    (["FEMode"], 9, 0, 4, "T1", "", 0, 6, 0, [48]),
    (["LowFreqEQ"], 13, 9, 1, "V10", "Hz", 0, 6, 0, [62]),
    (["Beta"], 100, 80, 1, "V11", "", 0, 6, 0, [63]),
    (["DAICompGain"], 18, 12, 1, "V30", "dB", 0, 6, 1, [254]),
    (["DAICompCF"], 9, 0, 1, "V31", "Hz", 0, 6, 1, [255]),
    (["MDMicAtten"], 2, 0, 1, "V32", "", 0, 6, 1, [256]),
    (["EC_NRMin"], 4, 0, 1, "V40", "dB", 0, 6, 2, [327]),
    (["EC_NRMax"], 4, 0, 1, "V40", "dB", 0, 6, 2, [328]),
    (["EC_TransSpeed"], 7, 3, 3, "T9", "", 0, 6, 2, [329]),
    (["EC_WB_Weight"], 16, 0, 1, "V41", "%", 0, 6, 3, [330]),
    (["EC_WB_Attack"], 11, 3, 1, "V42", "ms", 0, 6, 3, [331]),
    (["EC_WB_Release"], 11, 3, 1, "V42", "ms", 0, 6, 3, [332]),
    (["HRX"], 1, 1, 0, None, "", 0, 7, 0, [47]),
    (["Memory Melodies Index"], 7, 0, 3, "T10", "", 0, 7, 0, [333]),
    (["FBC AcouDelay"], 49, 12, 1, "V28", "Smpl", 0, 8, 0, [237]),
    (["Noise Reduction"], 4, 2, 1, "V29", "dB", 0, 8, 0, [240]),
    (["FeedBackCanceller"], 1, 0, 0, None, "", 0, 8, 0, [241]),
    (["Noise Insertion"], 4, 0, 4, "T7", "", 0, 9, 0, [322]),
    (["Noise LC Order"], 1, 1, 3, "T8", "", 0, 9, 0, [323]),
    (["Noise LC Corner"], 72, 61, 1, "V38", "Hz", 0, 9, 0, [324]),
    (["Noise HC Order"], 1, 1, 3, "T8", "", 0, 9, 0, [325]),
    (["Noise HC Corner"], 73, 61, 1, "V39", "Hz", 0, 9, 0, [326]),
    (["Noise Level"], 74, 40, 1, "V37", "dB", 0, 9, 1, [320]),
    (["Noise Type"], 1, 0, 3, "T6", "", 0, 9, 1, [321]),
]

# Controller rows (name, max, initial, type, list) over the shared controller lists.
CONTROLLER = [
    ("MSPullUpDown", 1, 0, 4, "T1"), ("MS2PullUpDown", 1, 0, 4, "T1"), ("MSSMode", 1, 0, 4, "T2"),
    ("DOnly", 1, 0, 4, "T3"), ("MemIndicatorEn", 1, 1, 4, "T3"), ("ExtVC", 1, 0, 4, "T3"),
    ("ExtVCRange", 35, 0, 1, "V3"), ("VCConfiguration", 3, 0, 4, "T11"), ("DVC_MS_Behaviour", 1, 0, 4, "T12"),
    ("DVC_MS_LengthTh", 4, 1, 4, "T15"), ("DigVCThresh", 10, 5, 1, "V4"), ("DigVCRange", 24, 24, 1, "V8"),
    ("DigVCDefault", 24, 6, 1, "V9"), ("DigVCStepSize", 3, 2, 1, "V6"), ("DVCUpDnIndicatorEn", 1, 1, 4, "T3"),
    ("DVCUpDownIndicator", 7, 7, 4, "T14"), ("DVCMnMxIndicatorEn", 1, 1, 4, "T3"),
    ("DVCMinMaxIndicator", 7, 6, 4, "T14"), ("DataloggingEnable", 1, 0, 4, "T3"), ("LogInterval", 11, 7, 4, "T13"),
    ("LogAmbientLevel", 1, 0, 4, "T3"), ("AmbientThreshold", 7, 3, 4, "T9"), ("LowBatMode", 2, 0, 4, "T5"),
    ("LowBatThresh", 20, 10, 1, "V2"), ("LowBatIndicator", 7, 5, 4, "T14"), ("PowerOnDelay", 9, 0, 4, "T8"),
    ("TcoilDebounce", 3, 0, 4, "T10"), ("MS2Lock", 1, 0, 4, "T25"),
]
assert len(CONTROLLER) == 28


# ------------------------------------------------- orvia2_q860LE's differences
def values2():
    out = VALUES1[:12] + [[0, -6, -12]] + VALUES1[12:]
    out[17] = [160, 200, 237, 250, 265, 280, 300, 315, 335, 355, 375, 400, 425, 450, 475, 500, 530, 560, 600, 630,
               670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120, 1180, 1250, 1330, 1400, 1500, 1600, 1700, 1800,
               1900, 2000, 2120, 2240, 2370, 2500]
    out[20] = L24[L24.index(800):L24.index(6300) + 1]
    out[22] = [800, 900, 1000, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000,
               3150, 3350, 3550, 3750, 4000, 4250, 4500]
    out[30] = [3, 6, 9, 12]
    assert (len(out), len(out[17]), len(out[20]), len(out[22])) == (44, 44, 37, 24)
    return out


def texts2():
    out = list(TEXTS1)
    out[1] = ["1 mic omni", "2 mic omni", "directional", "telecoil only", "mic plus telecoil", "dai mode",
              "iAmbitDetect Single Mic", "mic plus dai", "adaptive directional", "auto adm", "iAmbitDetect"]
    return out


def shift_list(filt):
    # The new list 12 pushes every value list from 12 on up by one.
    if filt and filt[0] == "V" and int(filt[1:]) >= 12:
        return "V%d" % (int(filt[1:]) + 1)
    return filt


def fitting2():
    def named(name):
        return next(g for g in FITTING1 if g[0][0] == name)

    def change(group, **kw):
        names, mx, init, typ, lst, units, chan, grp, sub, ids = group
        g = dict(names=names, mx=mx, init=init, typ=typ, lst=lst, units=units, chan=chan, grp=grp, sub=sub, ids=ids)
        g.update(kw)
        return (g["names"], g["mx"], g["init"], g["typ"], g["lst"], g["units"], g["chan"], g["grp"], g["sub"],
                g["ids"])

    changes = {"CR1": dict(init=8), "SR1": dict(init=6), "CF1": dict(init=0), "CF6": dict(init=4),
               "EQ2Centre": dict(mx=43, init=12), "EQ3Centre": dict(mx=36, init=5),
               "EQ4Centre": dict(mx=23, init=16), "FEMode": dict(mx=10), "LowFreqEQ": dict(init=13),
               "Beta": dict(init=57), "Noise Reduction": dict(mx=3, init=1)}
    out = [named("LTH1"), change(named("AGCO"), init=13), change(named("UTH1"), sub=1),
           (fam("HLGAIN"), 30, 17, 1, "V5", "dB", None, 0, 2, [17, 18, 19, 20, 276, 277, 278, 279])]
    start = FITTING1.index(named("CR1"))
    for g in FITTING1[start:]:
        g = change(g, lst=shift_list(g[4]), **changes.get(g[0][0], {}))
        out.append(g)
        if g[0][0] == "Beta":
            out.append((["MTMicAtten"], 2, 0, 1, "V12", "dB", 0, 6, 0, [64]))
    return out


# ------------------------------------------------- index to chip code
def conversion(name, lst, mx, values, texts, second):
    """The converted value of every index 0..mx of a row; None: the index itself."""
    vals = values[int(lst[1:])] if lst and lst[0] == "V" else None
    idx = list(range(mx + 1))
    base = name.rstrip("12345678") if name[:2] != "CF" else "CF"
    if name in ("HRX", "FeedBackCanceller"):
        return None
    if base in ("LTH", "UTH", "LLGAIN", "HLGAIN", "SQUELCH") or name in (
            "AGCO", "VC", "WidebandGain", "PC", "Beta", "MDMicAtten"):
        return vals
    if base == "CR":
        return [float(t.split(":")[0]) for t in texts[0]]
    if name in ("Slow Attack", "Slow Release"):
        return [i + 4 for i in idx]
    if name[:2] == "CF" and name[2:].isdigit():
        return [i + (3, 6, 9, 12, 17, 25, 33)[int(name[2]) - 1] for i in idx]
    if name.endswith("Centre") or name in ("LowFreqEQ", "DAICompCF", "Noise LC Corner", "Noise HC Corner"):
        return [FREQ_A.index(v) for v in vals]
    if name.endswith("Depth"):
        return [2 * (v + 30) for v in vals]
    if name.endswith("Q"):
        return [Q_TABLE.index(v) for v in vals]
    if name.endswith("Order") and name.startswith("EQ"):
        return [i + 1 for i in idx]
    if name == "FEMode":
        return [0, 1, 2, 3, 4, 6, 7, 14, 15, 16, 17] if second else [0, 1, 2, 5, 6, 7, 14, 15, 16, 17]
    if name == "DAICompGain":
        return [i + 3 for i in idx]
    if name in ("FBC AcouDelay", "Noise Level"):
        return [int(v) for v in vals]
    if name == "Noise Reduction" and second:
        return [i + 1 for i in idx]
    if name == "EC_WB_Weight":
        return [2 * i for i in idx[:-1]] + [31]
    return idx


# ------------------------------------------------- output
def emit_lists(out, name, lists, kind):
    out.append("namespace {")
    for i, items in enumerate(lists):
        if kind == "Value":
            out.append("const double %s%d[] = {%s};" % (name, i, ", ".join(num(v) for v in items)))
        else:
            out.append("const char16_t* const %s%d[] = {%s};" % (name, i, ", ".join(u16(t) for t in items)))
    out.append("const model::%sListDef k%s[] = {" % (kind, name))
    for i, items in enumerate(lists):
        out.append("    {%d, %d, %s%d}," % (i, len(items), name, i))
    out.append("};")
    out.append("}  // namespace\n")


def emit_fitting(out, tag, groups, values, texts, second):
    rows, convs = [], []
    for names, mx, init, typ, lst, units, chan, grp, sub, ids in groups:
        assert len(names) == len(ids)
        v, t = list_ids(lst)
        for k, name in enumerate(names):
            c = k if chan is None else chan
            rows.append('    {%s, 0, %d, %d, %d, %d, %d, %s, %d, %d, %d, %d, 0, -1},'
                        % (u16(name), mx, init, typ, v, t, u16(units), c, grp, sub, ids[k]))
            codes = conversion(name, lst, mx, values, texts, second)
            if codes is None:
                convs.append("    {nullptr, %d}," % (mx + 1))
            else:
                assert len(codes) == mx + 1, name
                arr = "%sCodes%d" % (tag, len(convs))
                out.append("const double %s[] = {%s};" % (arr, ", ".join(num(x) for x in codes)))
                convs.append("    {%s, %d}," % (arr, len(codes)))
    out.append("const model::ParamDef k%sRows[] = {" % tag)
    out.extend(rows)
    out.append("};")
    out.append("const RowConversionHx850 k%sConversions[] = {" % tag)
    out.extend(convs)
    out.append("};")
    out.append("}  // namespace\n")
    return len(rows)


def main():
    out = ["// Generated by tools/gen_tables_hx850.py from the products' parameter rows;",
           "// do not edit by hand, change the rows there and run it again.",
           "// clang-format off",
           '#include "tables_hx850.h"', "", "namespace hx850 {", ""]
    v2, t2 = values2(), texts2()
    emit_lists(out, "Values1", VALUES1, "Value")
    emit_lists(out, "Texts1", TEXTS1, "Text")
    emit_lists(out, "Values2", v2, "Value")
    emit_lists(out, "Texts2", t2, "Text")
    out.append("namespace {")
    n1 = emit_fitting(out, "Fitting1", FITTING1, VALUES1, TEXTS1, False)
    out.append("namespace {")
    n2 = emit_fitting(out, "Fitting2", fitting2(), v2, t2, True)
    assert (n1, n2) == (172, 173)
    out.append("const model::ParamDef kControllerRowsHx850[kControllerRowCountHx850] = {")
    for name, mx, init, typ, lst in CONTROLLER:
        v, t = list_ids(lst)
        out.append('    {%s, 0, %d, %d, %d, %d, %d, u"", 0, 0, 0, 0, 0, -1},' % (u16(name), mx, init, typ, v, t))
    out.append("};\n")
    for tag, name, nv, nt, n, second in (("1", "kVeltaroLibrary1Data", 43, 11, n1, "false"),
                                         ("2", "kOrvia2Q860LEData", 44, 11, n2, "true")):
        out.append("const DataSetHx850 %s = {kValues%s, %d, kTexts%s, %d, kFitting%sRows, kFitting%sConversions, %d, %s};"
                   % (name, tag, nv, tag, nt, tag, tag, n, second))
    out.append("")
    out.append("}  // namespace hx850")
    out.append("// clang-format on")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
