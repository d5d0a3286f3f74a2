#!/usr/bin/env python3
"""Writes internal/tables_data.cpp: the parameter rows, value and text lists
and conversion arrays of the product library, from the rows below, and
internal/lut_keys_data.cpp, the look-up table keys of the trimmers.

Run it from anywhere after changing a row; its output is checked in and is
what builds:  python3 tools/gen_tables.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "internal", "tables_data.cpp")


def steps(a, b, s):
    n = int(round((b - a) / s)) + 1
    return [round(a + i * s, 10) for i in range(n)]


def pow2(a_exp, b_exp):
    return [2.0 ** e for e in range(a_exp, b_exp + 1)]


# ---------------------------------------------------------------- value lists
L39 = [10, 125, 133, 140, 150, 160, 170, 180, 190, 200, 212, 224, 237, 250, 265, 280, 300, 315, 335, 355, 375,
       400, 425, 450, 475, 500, 530, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120, 1180,
       1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150,
       3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300, 6700, 7100, 7500, 8000]
PRODUCT_VALUES = [
    steps(0.3125, 1.3125, 0.125),
    steps(0.6875, 2.0625, 0.125),
    steps(1.0625, 3.0625, 0.125),
    steps(40, 80, 2),
    steps(70, 110, 2),
    steps(-18, 42, 2),
    pow2(2, 13),
    steps(-36, 12, 2),
    steps(-48, 0, 2),
    steps(-30, 0, 2),
    [125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 8000],
    steps(0, 1, 0.01),
    pow2(-5, 11),
    steps(20, 48, 2),
    steps(0, -24, -1),
    [10, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 1700, 1800, 2000],
    [250, 300, 355, 400, 450, 500, 560, 600, 710, 800, 900, 1000, 1120, 1180, 1250, 1330, 1400, 1500, 1600,
     1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500],
    steps(-20, 0, 1),
    [0.7079, 0.7943, 0.8913, 1, 1.122, 1.2589, 1.4125, 1.5849, 1.7783, 1.9953, 2.2387, 2.5119, 2.8184, 3.1623,
     3.5481, 3.9811, 4.4668, 5.0119, 5.6234, 6.3096, 7.0795, 7.9433, 8.9125, 10, 11.2202, 12.5893, 14.1254,
     15.849, 17.7828, 19.9526, 22.3872, 25.1189],
    [710, 800, 900, 1000, 1060, 1250, 1400, 1600, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150,
     3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000],
    [-20, -19, -18, -17, -16, -15, -14, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0],
    [1000, 1250, 1500, 2000, 2120, 2370, 2500, 2650, 2800, 3000, 3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000,
     5300, 5600, 6000, 6300, 6700, 7100],
    [750, 850, 1000, 1120, 1250, 1500, 1700, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350,
     3550, 3750, 4000, 4250, 4500, 5000, 5300, 5600, 6000, 6300, 6700],
    [-30, -25] + steps(-20, 0, 1),
    [1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550, 3750, 4000, 4250, 4500, 5000],
    [-30, -25] + steps(-20, -2, 1) + [0],
    [1000, 1250, 1500, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550, 3750, 4000, 4250,
     4500, 5000, 5600, 6000, 6300, 6700, 7100],
    [1000, 1180, 1400, 1700, 2000, 2370, 2800, 3350, 4000, 4750, 5600, 6000, 6700, 7100, 8000],
    steps(0, 63, 1),
    steps(0, 12, 3),
    steps(-12, 6, 1),
    [500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000],
    [0, -6, -12],
    steps(1.4375, 4.0625, 0.125),
    steps(2.0625, 5.0625, 0.125),
    steps(3.0625, 6.0625, 0.125),
    steps(4.0625, 7.5625, 0.125),
    steps(-80, -6, 1),
    [10] + L39[1:73],
    L39,
    steps(0, 12, 3),
    [0, 6, 13, 19, 26, 32, 39, 40, 52, 58, 65, 71, 77, 84, 90, 97, 100],
    pow2(2, 13),
]

RATIOS = ["1:1", "1.1:1", "1.2:1", "1.3:1", "1.4:1", "1.5:1", "1.6:1", "1.7:1", "1.8:1", "1.9:1", "2:1", "2.1:1",
          "2.2:1", "2.3:1", "2.4:1", "2.5:1", "2.7:1", "2.9:1", "3.1:1", "3.3:1", "3.5:1", "4:1"]
PRODUCT_TEXTS = [
    RATIOS,
    ["1 mic omni", "2 mic omni", "directional", "rear only", "dai mode", "iAmbitDetect Single Mic",
     "iAmbitDetect Static Directional", "mic plus dai", "adaptive directional", "auto adm", "iAmbitDetect"],
    ["Off", "1:2", "1:3"],
    ["1st order", "2nd order"],
    ["1st order", "2nd order"],
    ["disabled", "enabled"],
    ["Flat", "Bandlimited"],
    ["Off", "Pre VC", "Post VC", "Noise Only Pre VC", "Noise Only Post VC", "Pre VC with Noise"],
    ["2nd order", "4th order"],
    ["5 s", "10 s", "15 s", "20 s", "25 s", "30 s", "35 s", "40 s"],
]

CONTROLLER_VALUES = [
    steps(-50, -1, 1),
    steps(1, 7, 1),
    steps(1, 1.2, 0.01),
    [42, 38, 36, 34, 32] + steps(31, 1, -1),
    steps(40, 50, 1),
    steps(6, 48, 6),
    steps(1, 4, 1),
    steps(-6, -48, -6),
    steps(0, 48, 2),
    steps(0, -48, -2),
    steps(0, 32, 1),
    steps(0, -48, -1),
    steps(0, 48, 1),
]


def secs(a, b):
    return ["%d sec" % i for i in range(a, b + 1)]


CONTROLLER_TEXTS = [
    ["32 kHz", "24 kHz"],
    ["pull down", "pull up"],
    ["momentary", "static"],
    ["disabled", "enabled"],
    ["0.125 kHz / 0.25 kHz", "0.25 kHz / 0.5 kHz", "0.32 kHz / 0.64 kHz", "0.4 kHz / 0.8 kHz",
     "0.5 kHz / 1.0 kHz", "0.64 kHz / 1.28 kHz", "0.8 kHz / 1.6 kHz", "1.0 kHz / 2.0 kHz", "1.6 kHz / 3.2 kHz",
     "2.0 kHz / 4.0 kHz", "3.2 kHz / 6.4 kHz", "4.0 kHz / 8.0 kHz", "8.0 kHz / 16.0 kHz"],
    ["Off", "On", "On w/ Gain Reduction"],
    secs(3, 12),
    ["Left Channel", "Right Channel"],
    secs(2, 11),
    ["0dB", "6dB", "9dB", "12dB", "15dB", "18dB", "21dB", "24dB"],
    ["Off", "1.5 sec", "3.5 sec", "5.5 sec"],
    ["Analog VC", "Digital VC (DVC)", "MMS (Momentary)", "DVC + MMS"],
    ["Shrt:DVC,Lng:MS", "Shrt:MS,Lng:DVC"],
    ["4 sec", "12 sec", "30 sec", "1 min", "2 min", "5 min", "10 min", "15 min", "20 min", "30 min", "45 min",
     "60 min"],
    ["Indicator %d" % i for i in range(1, 9)],
    secs(1, 5),
    ["Left", "Right"],
    ["Left", "Right", "CROS Tx", "CROS Rx"],
    ["Digital VC (DVC)", "MMS (Momentary)", "DVC + MMS"],
    ["Log", "Linear"],
    ["Off", "On"],
    ["12.74V", "11.15V", "10.18V", "9.30V", "8.59V", "7.86V", "7.29V", "6.53V", "6.11V", "5.71V", "5.38V",
     "5.10V", "4.89V", "4.74V", "4.65V", "4.60V"],
    secs(0, 11),
    ["%ds" % i for i in range(5, 66, 5)],
    ["Left", "Right", "Transmit Output", "Receive Output"],
    ["unlocked", "locked"],
    ["A", "B", "C", "D", "E", "F"],
    ["output referred", "input referred"],
    ["Analog VC", "Digital VC (DVC)", "MMS (Momentary)", "DVC + MMS", "Sleep + MMS"],
    ["1 sec", "2 sec", "3 sec", "4 sec"],
]

# ------------------------------------------------------- internal parameters
# (names, max, initial, type, list, units, group, subgroup, ids); a family of
# eight names takes channels 0-7, a single row the channel given after it.
def fam(prefix):
    return ["%s%d" % (prefix, i) for i in range(1, 9)]


BANDS = ["125 Hz", "500 Hz", "1 kHz", "1.5 kHz", "2 kHz", "2.5 kHz", "3 kHz", "3.5 kHz", "4 kHz", "4.5 kHz",
         "5 kHz", "5.5 kHz", "6 kHz", "6.5 kHz", "7 kHz", "7.5 kHz"]

# initial "LLG" is the per-product low-level gain.
INTERNAL = [
    (fam("LTH"), 20, 5, 1, "V3", "dBSPL", None, 0, 0, [5, 6, 7, 8, 264, 265, 266, 267]),
    (["AGCO"], 15, 15, 1, "V9", "dB", 8, 0, 0, [67]),
    (fam("LLGAIN"), 30, "LLG", 1, "V5", "dB", None, 0, 1, [13, 14, 15, 16, 272, 273, 274, 275]),
    (fam("CR"), 21, 5, 3, "T0", "", None, 0, 2, [21, 22, 23, 24, 280, 281, 282, 283]),
    (fam("SQUELCH"), 14, 3, 1, "V13", "dB", None, 0, 3, [73, 74, 75, 76, 304, 305, 306, 307]),
    (fam("SQRATIO"), 2, 0, 3, "T2", "", None, 0, 4, [85, 86, 87, 88, 316, 317, 318, 319]),
    (fam("FA"), 11, 2, 1, "V6", "ms", None, 1, 0, [30, 34, 38, 42, 288, 292, 296, 300]),
    (["Slow Attack"], 16, 5, 1, "V12", "ms", 8, 1, 0, [70]),
    (fam("FR"), 11, 3, 1, "V6", "ms", None, 1, 1, [31, 35, 39, 43, 289, 293, 297, 301]),
    (["Slow Release"], 16, 11, 1, "V12", "ms", 8, 1, 1, [71]),
    (fam("SA"), 11, 6, 1, "V6", "ms", None, 1, 2, [32, 36, 40, 44, 290, 294, 298, 302]),
    (["AGCO Adaptive Mode"], 1, 1, 3, "T5", "", 8, 1, 2, [236]),
    (fam("SR"), 11, 7, 1, "V6", "ms", None, 1, 3, [33, 37, 41, 45, 291, 295, 299, 303]),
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
    (["EQ1Centre"], 15, 4, 1, "V15", "Hz", 0, 3, 0, [200]),
    (["EQ1Order"], 1, 1, 3, "T3", "", 0, 3, 0, [203]),
    (["EQ2Centre"], 26, 3, 1, "V16", "Hz", 0, 3, 0, [204]),
    (["EQ2Depth"], 20, 20, 1, "V17", "dB", 0, 3, 0, [205]),
    (["EQ2Q"], 31, 17, 1, "V18", "", 0, 3, 0, [206]),
    (["EQ3Centre"], 28, 4, 1, "V19", "Hz", 0, 3, 0, [208]),
    (["EQ3Depth"], 19, 19, 1, "V20", "dB", 0, 3, 0, [209]),
    (["EQ3Q"], 31, 22, 1, "V18", "", 0, 3, 0, [210]),
    (["EQ4Centre"], 23, 9, 1, "V21", "Hz", 0, 3, 0, [212]),
    (["EQ4Depth"], 20, 20, 1, "V17", "dB", 0, 3, 0, [213]),
    (["EQ4Q"], 31, 22, 1, "V18", "", 0, 3, 0, [214]),
    (["EQ5Centre"], 28, 15, 1, "V22", "Hz", 0, 4, 0, [216]),
    (["EQ5Depth"], 22, 22, 1, "V23", "dB", 0, 4, 0, [217]),
    (["EQ5Q"], 31, 22, 1, "V18", "", 0, 4, 0, [218]),
    (["EQ6Centre"], 16, 16, 1, "V24", "Hz", 0, 4, 0, [220]),
    (["EQ6Depth"], 21, 21, 1, "V25", "dB", 0, 4, 0, [221]),
    (["EQ6Q"], 31, 22, 1, "V18", "", 0, 4, 0, [222]),
    (["EQ7Centre"], 24, 11, 1, "V26", "Hz", 0, 4, 0, [224]),
    (["EQ7Depth"], 22, 22, 1, "V23", "dB", 0, 4, 0, [225]),
    (["EQ7Q"], 31, 22, 1, "V18", "", 0, 4, 0, [226]),
    (["EQ8Centre"], 14, 13, 1, "V27", "Hz", 0, 4, 0, [228]),
    (["EQ8Order"], 1, 1, 3, "T4", "", 0, 4, 0, [231]),
    (["WidebandGain"], 24, 21, 1, "V7", "dB", 0, 5, 0, [49]),
    (["VC"], 24, 24, 1, "V8", "dB", 0, 5, 0, [50]),
    (["PC"], 15, 15, 1, "V9", "dB", 0, 5, 0, [57]),
    (["FEMode"], 10, 0, 4, "T1", "", 0, 6, 0, [48]),
    (["LowFreqEQ"], 13, 9, 1, "V10", "Hz", 0, 6, 0, [62]),
    (["Beta"], 100, 90, 1, "V11", "", 0, 6, 0, [63]),
    (["DAICompGain"], 18, 12, 1, "V30", "dB", 0, 6, 1, [254]),
    (["DAICompCF"], 9, 0, 1, "V31", "Hz", 0, 6, 1, [255]),
    (["MicAtten"], 2, 0, 1, "V32", "", 0, 6, 1, [256]),
    (["EC_NRMin"], 4, 0, 1, "V40", "dB", 0, 6, 2, [327]),
    (["EC_NRMax"], 4, 0, 1, "V40", "dB", 0, 6, 2, [328]),
    (["EC_TransSpeed"], 7, 3, 3, "T9", "", 0, 6, 2, [329]),
    (["EC_WB_Weight"], 16, 0, 1, "V41", "%", 0, 6, 3, [330]),
    (["EC_WB_Attack"], 11, 3, 1, "V42", "ms", 0, 6, 3, [331]),
    (["EC_WB_Release"], 11, 3, 1, "V42", "ms", 0, 6, 3, [332]),
    (["HRX"], 1, 1, 0, None, "", 0, 7, 0, [47]),
    (["FBC AcouDelay"], 63, 6, 1, "V28", "Smpl", 0, 8, 0, [237]),
    (["Noise Reduction"], 4, 2, 1, "V29", "dB", 0, 8, 0, [240]),
    (["FeedBackCanceller"], 1, 0, 0, None, "", 0, 8, 0, [241]),
    (["Noise Insertion"], 5, 0, 4, "T7", "", 0, 9, 0, [322]),
    (["Noise LC Order"], 1, 1, 3, "T8", "", 0, 9, 0, [323]),
    (["Noise LC Corner"], 72, 61, 1, "V38", "Hz", 0, 9, 0, [324]),
    (["Noise HC Order"], 1, 1, 3, "T8", "", 0, 9, 0, [325]),
    (["Noise HC Corner"], 73, 61, 1, "V39", "Hz", 0, 9, 0, [326]),
    (["Noise Level"], 74, 40, 1, "V37", "dB", 0, 9, 1, [320]),
    (["Noise Type"], 1, 0, 3, "T6", "", 0, 9, 1, [321]),
]

# (name, max, initial, type, list). "VCConfiguration" takes 0-4 and so the
# five-text list 28 rather than the four texts of list 11.
CONTROLLER = [
    ("MSPullUpDown", 1, 0, 4, "T1"), ("MS2PullUpDown", 1, 0, 4, "T1"), ("MSSMode", 1, 0, 4, "T2"),
    ("DOnly", 1, 0, 4, "T3"), ("MemIndicatorEn", 1, 1, 4, "T3"), ("ExtVC", 1, 0, 4, "T3"),
    ("ExtVCRange", 35, 0, 1, "V3"), ("VCConfiguration", 4, 0, 3, "T28"), ("AnalogVCMapping", 1, 0, 4, "T19"),
    ("DVC_MS_Behaviour", 1, 0, 4, "T12"), ("DVC_MS_LengthTh", 3, 1, 4, "T29"), ("DigVCThresh", 10, 5, 1, "V4"),
    ("DigVCRange", 48, 48, 1, "V12"), ("DigVCDefault", 48, 12, 1, "V11"), ("DigVCStepSize", 3, 2, 1, "V6"),
    ("DVCUpDnIndicatorEn", 1, 1, 4, "T3"), ("DVCMinMaxIndicatorEn", 1, 1, 4, "T3"),
    ("DataloggingEnable", 1, 0, 4, "T3"), ("LogInterval", 11, 7, 4, "T13"), ("LogAmbientLevel", 1, 0, 4, "T3"),
    ("AmbientThreshold", 7, 3, 4, "T9"), ("LowBatMode", 1, 0, 4, "T20"), ("LowBatThresh", 20, 10, 1, "V2"),
    ("StartUpIndicatorEn", 1, 0, 4, "T3"), ("PowerOnDelay", 11, 0, 4, "T22"), ("TcoilDebounce", 3, 0, 4, "T10"),
    ("MS2Lock", 1, 0, 4, "T25"),
]

# ------------------------------------------------------- conversion arrays
CONVERSIONS = {
    "kRatio": [float(t.split(":")[0]) for t in RATIOS],
    "kIndexCode": list(range(75)),
    "kAttackReleaseCode": list(range(4, 21)),
    "kOrderCode": [1, 2],
    "kFrontEndModeCode": [0, 1, 2, 5, 6, 7, 8, 14, 15, 16, 17],
    "kLowFreqEqCode": list(range(1, 50, 4)) + [73],
    "kDaiGainCode": list(range(3, 22)),
    "kDaiCornerCode": list(range(25, 62, 4)),
    "kCrossover1": list(range(3, 12)),
    "kCrossover2": list(range(6, 18)),
    "kCrossover3": list(range(9, 26)),
    "kCrossover4": list(range(12, 34)),
    "kCrossover5": list(range(17, 42)),
    "kCrossover6": list(range(25, 50)),
    "kCrossover7": list(range(33, 62)),
    "kEq1Centre": [0, 1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 46, 47, 49],
    "kEq2Centre": [13, 16, 19, 21, 23, 25, 27, 28, 31, 33, 35, 37, 39] + list(range(40, 54)),
    "kEq3Centre": [31, 33, 35, 37, 38, 41, 43, 45] + list(range(48, 69)),
    "kEq4Centre": [37, 41, 44, 49, 50] + list(range(52, 57)) + list(range(58, 72)),
    "kEq5Centre": [32, 34, 37, 39, 41, 44, 46] + list(range(48, 64)) + list(range(65, 71)),
    "kEq6Centre": list(range(48, 64)) + [65],
    "kEq7Centre": [37, 41, 44] + list(range(48, 64)) + [65, 67, 68, 69, 70, 71],
    "kEq8Centre": list(range(37, 68, 3)) + [68, 70, 71, 73],
    "kEq24Depth": list(range(20, 61, 2)),
    "kEq3Depth": list(range(20, 33, 2)) + list(range(36, 61, 2)),
    "kEq57Depth": [0, 10] + list(range(20, 61, 2)),
    "kEq6Depth": [0, 10] + list(range(20, 57, 2)) + [60],
    "kEcWbWeight": list(range(0, 31, 2)) + [31],
}


# ------------------------------------------------------- transducer curves
# Levels (dB) at 100, 500, 1000, 2000, 4000, 6000 and 8000 Hz; the points
# between are interpolated linearly in frequency.
CURVE_FREQS = [100, 500, 1000, 2000, 4000, 6000, 8000]
CURVES = {
    "kInputCurve": [-127.789, -128.131, -127.97, -128.414, -128.275, -128.654, -131.585],
    "kOutputCurve1": [98, 110, 114.3, 111.5, 99.5, 94.7, 90],
    "kOutputCeilingCurve1": [96, 119, 127, 121.1, 108, 100.1, 96.5166],
    "kOutputCurve2": [103.62, 111.898, 120.457, 118.69, 107.829, 105.416, 88.0558],
    "kOutputCeilingCurve2": [101.62, 120.898, 133.157, 128.29, 116.329, 110.816, 94.5724],
}


def curve_points(levels):
    out = [80]
    for i in range(1, 81):
        f = 100 * i
        k = max(j for j in range(len(CURVE_FREQS)) if CURVE_FREQS[j] <= f)
        if k == len(CURVE_FREQS) - 1:
            v = levels[k]
        else:
            f0, f1 = CURVE_FREQS[k], CURVE_FREQS[k + 1]
            v = levels[k] + (levels[k + 1] - levels[k]) * (f - f0) / (f1 - f0)
        out += [f, round(v, 6)]
    return out


def num(v):
    r = repr(float(v))
    return r[:-2] if r.endswith(".0") else r


def u16(s):
    return 'u"%s"' % s.replace('"', '\\"')


def emit_lists(out, name, lists, kind):
    for i, items in enumerate(lists):
        if kind == "Value":
            out.append("const double %s%d[] = {%s};" % (name, i, ", ".join(num(v) for v in items)))
        else:
            out.append("const char16_t* const %s%d[] = {%s};" % (name, i, ", ".join(u16(t) for t in items)))
    out.append("}  // namespace\n")
    out.append("const %sListDef k%sDefs[] = {" % (kind, name))
    for i, items in enumerate(lists):
        out.append("    {%d, %d, %s%d}," % (i, len(items), name, i))
    out.append("};")
    out.append("const int k%sCount = %d;\n" % (name, len(lists)))
    out.append("namespace {")


def list_ids(filt):
    if filt is None:
        return -1, -1
    return (int(filt[1:]), -1) if filt[0] == "V" else (-1, int(filt[1:]))


def internal_rows(low_level_gain):
    rows = []
    for names, mx, init, typ, lst, units, chan, grp, sub, ids in INTERNAL:
        assert len(names) == len(ids)
        v, t = list_ids(lst)
        for k, name in enumerate(names):
            c = k if chan is None else chan
            i = low_level_gain if init == "LLG" else init
            rows.append('    {%s, 0, %d, %d, %d, %d, %d, %s, %d, %d, %d, %d, 0, -1},'
                        % (u16(name), mx, i, typ, v, t, u16(units), c, grp, sub, ids[k]))
    return rows


# ------------------------------------------------------------- LUT key rows
# One row per LUT key 0-131: the parameter ids (up to five) whose values feed
# that LUT. Keys 77-108 are the per-memory rows: trimmer slot 0-3 for memory
# 0, then memories 1-3, and that pattern twice.
def lut_key_rows():
    rows = [[]]
    rows += [[i, 200] for i in (174, 175, 176, 177, 178)]
    rows += [[i, 200] for i in (132, 133, 134, 135, 136)]
    rows += [[i] for i in range(139, 144)]
    rows += [[i] for i in range(146, 151)]
    for ids, extra in ((range(153, 158), [216, 217, 218]), (range(160, 165), [220, 221, 222]),
                       (range(167, 172), [224, 225, 226]), (range(181, 186), [228, 229, 230])):
        rows += [[i] + extra for i in ids]
    rows += [[i] for i in (1, 5, 6, 7, 8, 9, 10, 11, 12)]
    rows += [[13, 17], [14, 18], [15, 19], [16, 20]]
    rows += [[] for _ in range(54, 59)]
    rows += [[i] for i in (21, 22, 23, 24)]
    rows += [[i] for i in range(90, 98)]
    rows += [[i] for i in (67, 57, 73, 74, 75, 76)]
    out = [(ids, 0, 0, -1) for ids in rows]
    for _ in range(2):
        out += [([], 1, slot, mem) for mem in range(4) for slot in range(4)]
    out += [([i], 0, 0, -1) for i in (49, 320, 240)]
    out += [([i, 324], 0, 0, -1) for i in (347, 348, 349, 350, 351, 353, 354, 355, 356, 357)]
    out += [([i, 326], 0, 0, -1) for i in (359, 360, 361, 362, 363, 365, 366, 367, 368, 369)]
    assert len(out) == 132
    return out


SHARED_LUT_PARAM_IDS = [1, 2, 3, 174, 175, 176, 177, 178, 132, 133, 134, 135, 136, 139, 140, 141, 142, 143,
                        146, 147, 148, 149, 150, 200, 201, 202, 204, 205, 206, 208, 209, 210, 212, 213, 214]


def write_lut_keys():
    out = ["// Generated by tools/gen_tables.py; do not edit by hand.", "// clang-format off",
           '#include "trimmer_support.h"', "", "namespace model {", "",
           "const LutKeyRow LutKeyTable[kLutKeyRowCount] = {"]
    for key, (ids, per_memory, slot, mem) in enumerate(lut_key_rows()):
        ids = ids + [0] * (5 - len(ids))
        out.append("    {%d, {%s}, %d, %d, %d}," % (key, ", ".join(str(i) for i in ids), per_memory, slot, mem))
    out.append("};\n")
    assert len(SHARED_LUT_PARAM_IDS) == 35
    out.append("const LONG SharedLutParamIds[kSharedLutParamCount] = {%s};\n"
               % ", ".join(str(i) for i in SHARED_LUT_PARAM_IDS))
    out.append("}  // namespace model")
    out.append("// clang-format on")
    with open(os.path.join(HERE, "..", "internal", "lut_keys_data.cpp"), "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    out = ["// Generated by tools/gen_tables.py from the product's parameter rows; do",
           "// not edit by hand, change the rows there and run it again.",
           "// clang-format off",
           '#include "model_tables.h"', "", "namespace model {", "", "namespace {"]
    emit_lists(out, "ProductValues", PRODUCT_VALUES, "Value")
    emit_lists(out, "ProductTexts", PRODUCT_TEXTS, "Text")
    emit_lists(out, "ControllerValues", CONTROLLER_VALUES, "Value")
    emit_lists(out, "ControllerTexts", CONTROLLER_TEXTS, "Text")
    out.append("}  // namespace\n")
    for name, llg in (("kInternalParams1", 24), ("kInternalParams2", 21)):
        rows = internal_rows(llg)
        assert len(rows) == 163
        out.append("const ParamDef %s[kInternalParamCount] = {" % name)
        out.extend(rows)
        out.append("};\n")
    assert len(CONTROLLER) == 27
    out.append("const ParamDef kControllerParams[kControllerParamCount] = {")
    for name, mx, init, typ, lst in CONTROLLER:
        v, t = list_ids(lst)
        out.append('    {%s, 0, %d, %d, %d, %d, %d, u"", 0, 0, 0, 0, 0, -1},' % (u16(name), mx, init, typ, v, t))
    out.append("};\n")
    for name, levels in CURVES.items():
        pts = curve_points(levels)
        assert len(pts) == 161
        out.append("const double %s[kCurveLength] = {%s};" % (name, ", ".join(num(v) for v in pts)))
    out.append("")
    out.append("namespace conv {")
    for name, vals in CONVERSIONS.items():
        out.append("const double %s[%d] = {%s};" % (name, len(vals), ", ".join(num(v) for v in vals)))
    out.append("}  // namespace conv\n")
    out.append("}  // namespace model")
    out.append("// clang-format on")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")
    write_lut_keys()
    # The header declares the conversion arrays with their sizes.
    decl = ["  extern const double %s[%d];" % (n, len(v)) for n, v in CONVERSIONS.items()]
    with open(os.path.join(HERE, "..", "internal", "conversion_arrays.inc"), "w") as f:
        f.write("// Generated by tools/gen_tables.py.\n// clang-format off\n" + "\n".join(decl) + "\n// clang-format on\n")


if __name__ == "__main__":
    main()
