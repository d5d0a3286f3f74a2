#!/usr/bin/env python3
"""Writes internal/tables_hx420.cpp: the HX420 product's value and text lists,
its fitting and memory-switch rows, and for every fitting row the record value
(physical value or chip code) of each of its indexes.

Run it after changing a row; its output is checked in and is what builds:
    python3 tools/gen_tables_hx420.py
"""
import os
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "internal", "tables_hx420.cpp")
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "common", "model", "tools"))
from gen_tables import list_ids, num, steps, u16  # noqa: E402

# Filter centre codes are positions in this table.
FREQ = [10, 125, 133, 140, 150, 160, 170, 180, 190, 200, 212, 224, 237, 250, 265, 280, 300, 315, 335, 355, 375,
        400, 425, 450, 475, 500, 530, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120, 1180,
        1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150,
        3350, 3550, 3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300, 6700, 7100, 7500, 8000, 8500,
        9000, 9500, 10000, 10600, 11200, 11800, 12500, 13300, 14000, 15000, 16000]
assert len(FREQ) == 86
# 10^((k - 3)/20) as the product lists it (entry 27 is 15.849, not 15.8489).
Q = [0.7079, 0.7943, 0.8913, 1, 1.122, 1.2589, 1.4125, 1.5849, 1.7783, 1.9953, 2.2387, 2.5119, 2.8184, 3.1623,
     3.5481, 3.9811, 4.4668, 5.0119, 5.6234, 6.3096, 7.0795, 7.9433, 8.9125, 10, 11.2202, 12.5893, 14.1254, 15.849,
     17.7828, 19.9526, 22.3872, 25.1189, 28.1838, 31.6228, 35.4813, 39.8107, 44.6684, 50.1187, 56.2341, 63.0957,
     70.7946, 79.4328, 89.1251, 100]
assert len(Q) == 44 and all(abs(q - 10 ** ((k - 3) / 20)) < 1e-3 for k, q in enumerate(Q))
DEPTH = [-30 + 0.5 * k for k in range(121)]
RATIOS = steps(1.0, 2.5, 0.1) + [2.7, 2.9, 3.1, 3.3, 3.5, 4.0]
assert len(RATIOS) == 22

VALUES = [
    steps(40, 80, 2),
    steps(70, 110, 2),
    steps(-8, 42, 2),
    [4, 12, 28, 60, 124, 252, 508, 1020, 2044, 4092, 8188],
    steps(-30, 0, 2),
    [0.25 * 2 ** k for k in range(16)],
    steps(-36, 6, 2),
    steps(-48, 0, 2),
    [0.25, 0.5, 0.64, 0.8, 1, 1.28, 1.6, 2, 3.2, 4, 6.4],
    steps(-50, -1, 1),
    [10, 125, 160, 200, 250, 300, 335, 375, 400, 450, 500, 630, 800, 1000, 1250, 1600, 1700, 1800, 2000],
    [1000, 1180, 1400, 1700, 2000, 2370, 2800, 3350, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300, 6700,
     7100, 7500, 8000],
    FREQ[1:74],
    [-30, -28, -26, -25, -24, -22, -20, -18, -16, -14, -12, -11] + steps(-10, 0, 1) + steps(2, 20, 2),
    Q,
    FREQ[1:72],
    steps(-30, -14, 2) + steps(-13, 4, 1) + steps(6, 30, 2),
    FREQ[1:64],
    [-30, -25, -20, -15, -10, -9, -8, -7, -5, -4, -3, -2, -1, 0, 5, 10, 15, 20, 25, 30],
    [Q[i] for i in [0, 2, 4, 6, 8, 10, 12, 13, 14, 16, 18, 20, 22, 24, 25, 26, 27, 28] + list(range(30, 44))],
    FREQ[1:64] + FREQ[65:72],
    [-30, -25, -20, -15, -10] + steps(-9, 0, 1) + steps(5, 30, 5),
    [Q[i] for i in list(range(0, 29, 2)) + list(range(30, 44))],
    [0, -6, -12],
    steps(-42, 0, 2),
    FREQ[48:64],
    steps(-30, 30, 5),
    list(range(1, 18)),
    [0, 3, 6, 9],
]
COUNTS = [21, 21, 26, 11, 16, 16, 22, 25, 11, 50, 19, 21, 73, 33, 44, 71, 40, 63, 20, 32, 70, 21, 29, 3, 22, 16, 13,
          17, 4]
assert [len(v) for v in VALUES] == COUNTS

TEXTS = [
    ["%s:1" % ("%.1f" % r) for r in RATIOS],
    ["1 mic omni", "telecoil only", "mic plus telecoil"],
    ["1st order", "2nd order"],
    ["1st order", "2nd order"],
]
assert TEXTS[0][16] == "2.7:1" and TEXTS[0][21] == "4.0:1"


def fam(prefix, n=4):
    return ["%s%d" % (prefix, i) for i in range(1, n + 1)]


# (names, max, initial (one or per name), type, list, units, channel (None: n-1), group, subgroup, ids).
# Types: 0 single bit, 1 list, 3 text list, 4 discrete.
FITTING = [
    (fam("LTH"), 20, 4, 1, "V0", "dBSPL", None, 0, 0, [3, 4, 90, 91]),
    (["AGCO"], 15, 13, 1, "V4", "dB", 4, 0, 0, [31]),
    (fam("UTH"), 20, 16, 1, "V1", "dBSPL", None, 0, 1, [5, 6, 94, 95]),
    (fam("HLGAIN"), 25, 14, 1, "V2", "dB", None, 0, 2, [9, 10, 96, 97]),
    (fam("CR"), 21, 4, 3, "T0", "", None, 0, 3, [11, 12, 98, 99]),
    (["Fast Attack"], 15, 4, 1, "V5", "ms", 4, 1, 0, [32]),
    (["Fast Release"], 15, 6, 1, "V5", "ms", 4, 1, 1, [33]),
    (["Slow Attack"], 15, 7, 1, "V5", "ms", 4, 1, 2, [34]),
    (["Slow Release"], 15, 8, 1, "V5", "ms", 4, 1, 3, [35]),
    (["bandgn%d" % i for i in range(1, 18)], 21, 21, 1, "V24", "dB", 0, 2, 0, list(range(186, 203))),
    (fam("ch"), 16, [1, 1, 2, 9], 1, "V27", "", 1, 2, 0, [220, 221, 222, 223]),
    (["stacking"], 1, 0, 0, None, "", 2, 2, 0, [224]),
    (["LowCutCorner"], 18, 4, 1, "V10", "Hz", 0, 3, 0, [57]),
    (["HighCutCorner"], 20, 19, 1, "V11", "Hz", 0, 4, 0, [59]),
]
EQS = [  # n, (centre, depth, q lists), (max), (initial), group, ids
    (2, ("V12", "V13", "V14"), (72, 32, 43), (34, 19, 25), 4, (61, 62, 63)),
    (3, ("V15", "V16", "V14"), (70, 39, 43), (40, 22, 22), 4, (64, 65, 66)),
    (4, ("V17", "V18", "V19"), (62, 19, 31), (55, 13, 12), 5, (67, 68, 69)),
    (5, ("V20", "V21", "V22"), (69, 20, 28), (55, 14, 11), 5, (70, 71, 72)),
    (6, ("V25", "V26", "V22"), (15, 12, 28), (8, 6, 11), 5, (214, 215, 216)),
]
for n, lists, mx, init, grp, ids in EQS:
    for what, lst, m, i, pid, units in zip(("Centre", "Depth", "Q"), lists, mx, init, ids, ("Hz", "dB", "")):
        FITTING.append((["EQ%d%s" % (n, what)], m, i, 1, lst, units, 0, grp, 0, [pid]))
FITTING += [
    (["WidebandGain"], 21, 12, 1, "V6", "dB", 0, 6, 0, [38]),
    (["VC"], 24, 24, 1, "V7", "dB", 0, 6, 0, [45]),
    (["ExternalVC"], 1, 0, 0, None, "", 0, 6, 0, [46]),
    (["PC"], 15, 15, 1, "V4", "dB", 0, 6, 0, [73]),
    (["FEMode"], 2, 0, 4, "T1", "", 0, 7, 0, [48]),
    (["MTMicAtten"], 2, 0, 1, "V23", "dB", 0, 7, 0, [110]),
    (["HRX"], 1, 1, 0, None, "", 0, 8, 0, [51]),
    (["LowBat"], 1, 1, 0, None, "", 0, 8, 0, [52]),
    (["LowBatToneFreq"], 10, 2, 1, "V8", "kHz", 0, 8, 0, [53]),
    (["LowBatToneLevel"], 49, 30, 1, "V9", "dBFSpk", 0, 8, 0, [54]),
    (["MemToneFreq"], 10, 4, 1, "V8", "kHz", 0, 8, 0, [55]),
    (["MemToneLevel"], 49, 30, 1, "V9", "dBFSpk", 0, 8, 0, [56]),
    (["Noise Reduction"], 3, 1, 1, "V28", "dB", 0, 9, 0, [225]),
    (["FeedBackCanceller"], 1, 0, 0, None, "", 0, 9, 0, [226]),
]

# Memory switches over the controller lists: (name, controller text list).
FEATURES = [("MSS", 2), ("MemDOnly", 3), ("MemChangeTone", 3), ("MemChangeMultiBeep", 3), ("DecSwitchEnabled", 3)]


def conversion(name, lst, mx):
    """The record value of every index 0..mx of a row; None: the index itself."""
    vals = VALUES[int(lst[1:])] if lst and lst[0] == "V" else None
    if lst is None:
        return None
    if name.endswith(("Centre", "Corner")):
        return [FREQ.index(v) for v in vals]
    if name.endswith("Depth"):
        return [int(2 * (v + 30)) for v in vals]
    if name.endswith("Q"):
        return [Q.index(v) for v in vals]
    if name.startswith("CR"):
        return RATIOS
    if name in ("Fast Attack", "Fast Release", "Slow Attack", "Slow Release", "Noise Reduction", "MTMicAtten"):
        return list(range(mx + 1))
    if name == "FEMode":
        return [0, 3, 4]
    if name.endswith("ToneFreq"):
        return [round(v * 1000, 6) for v in vals]
    return vals


def main():
    out = ["// Generated by tools/gen_tables_hx420.py from the product's parameter rows;",
           "// do not edit by hand, change the rows there and run it again.",
           "// clang-format off",
           '#include "tables_hx420.h"', "", "namespace hx420 {", "", "namespace {"]
    for i, items in enumerate(VALUES):
        out.append("const double kValues%d[] = {%s};" % (i, ", ".join(num(v) for v in items)))
    for i, items in enumerate(TEXTS):
        out.append("const char16_t* const kTexts%d[] = {%s};" % (i, ", ".join(u16(t) for t in items)))
    rows, convs = [], []
    for names, mx, init, typ, lst, units, chan, grp, sub, ids in FITTING:
        assert len(names) == len(ids)
        v, t = list_ids(lst)
        for k, name in enumerate(names):
            c = k if chan is None else chan
            ini = init[k] if isinstance(init, list) else init
            assert 0 <= ini <= mx
            if v >= 0:
                assert len(VALUES[v]) == mx + 1, name
            rows.append('    {%s, 0, %d, %d, %d, %d, %d, %s, %d, %d, %d, %d, 0, -1},'
                        % (u16(name), mx, ini, typ, v, t, u16(units), c, grp, sub, ids[k]))
            codes = conversion(name, lst, mx)
            if codes is None:
                convs.append("    {nullptr, %d}," % (mx + 1))
            else:
                assert len(codes) == mx + 1, name
                arr = "kCodes%d" % len(convs)
                out.append("const double %s[] = {%s};" % (arr, ", ".join(num(x) for x in codes)))
                convs.append("    {%s, %d}," % (arr, len(codes)))
    assert len(rows) == 74
    out.append("}  // namespace\n")
    out.append("const model::ValueListDef kValueListsHx420[kValueListCountHx420] = {")
    out.extend("    {%d, %d, kValues%d}," % (i, len(v), i) for i, v in enumerate(VALUES))
    out.append("};")
    out.append("const model::TextListDef kTextListsHx420[kTextListCountHx420] = {")
    out.extend("    {%d, %d, kTexts%d}," % (i, len(t), i) for i, t in enumerate(TEXTS))
    out.append("};")
    out.append("const model::ParamDef kFittingRowsHx420[kFittingRowCountHx420] = {")
    out.extend(rows)
    out.append("};")
    out.append("const RowConversionHx420 kConversionsHx420[kFittingRowCountHx420] = {")
    out.extend(convs)
    out.append("};")
    out.append("const model::ParamDef kFeatureRowsHx420[kFeatureRowCountHx420] = {")
    for name, tl in FEATURES:
        out.append('    {%s, 0, 1, 0, 4, -1, %d, u"", 0, 0, 0, 0, 0, -1},' % (u16(name), tl))
    out.append("};")
    out.append("const double kFilterFrequenciesHx420[86] = {%s};" % ", ".join(num(f) for f in FREQ))
    out.append("const double kQTableHx420[44] = {%s};" % ", ".join(num(q) for q in Q))
    out.append("const double kRatiosHx420[22] = {%s};" % ", ".join(num(r) for r in RATIOS))
    out.append("")
    out.append("}  // namespace hx420")
    out.append("// clang-format on")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
