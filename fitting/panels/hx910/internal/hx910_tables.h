// The HX910 panel's fixed tables: input buttons and their mode names, the EQ
// bands, the channel groups and the filters.
#pragma once

#include <QString>
#include <array>
#include <utility>

#include "channel_tables.h"

namespace fitting::panels::hx910 {

inline constexpr int kNoBinding = -100;

struct InputButton {
  const char* name;
  int tag;
  const char* mode;
};
// In the order the loading compares them.
inline constexpr std::array<InputButton, 11> kInputButtons = {{{"rb_omni", 450, "1 mic omni"},
                                                               {"rb_2Omni", 1553, "2 mic omni"},
                                                               {"rb_tc", 452, "telecoil only"},
                                                               {"rb_mt", 291, "mic plus telecoil"},
                                                               {"rb_DAI", 1524, "dai mode"},
                                                               {"rb_md", 1515, "mic plus dai"},
                                                               {"rb_iAmbit", 93, "iAmbitDetect"},
                                                               {"rb_iAmbit1M", 97, "iAmbitDetect Single Mic"},
                                                               {"rb_dir", 451, "directional"},
                                                               {"rb_adm", 289, "adaptive directional"},
                                                               {"rb_AutoADM", 95, "auto adm"}}};

inline constexpr std::array<const char*, 16> kEqNames = {
    "sld_EQ125", "sld_EQ500", "sld_EQ1k", "sld_EQ15k", "sld_EQ2k", "sld_EQ25k", "sld_EQ3k", "sld_EQ35k",
    "sld_EQ4k",  "sld_EQ45k", "sld_EQ5k", "sld_EQ55k", "sld_EQ6k", "sld_EQ65k", "sld_EQ7k", "sld_EQ75k"};
inline constexpr std::array<const char*, 16> kEqBandTexts = {"125", "500",  "1k", "1.5k", "2k", "2.5k", "3k", "3.5k",
                                                             "4k",  "4.5k", "5k", "5.5k", "6k", "6.5k", "7k", "7.5k"};
// The text ids of the bands' captions at the half kilohertz (1.5k ... 7.5k);
// the whole ones are plain numbers in every language.
inline constexpr int kFirstHalfBandTextId = 2241;
constexpr int EqBandTextId(int band) { return band % 2 == 0 && band >= 4 ? kFirstHalfBandTextId + band / 2 - 2 : 0; }

// The channel groups in the order of the "all" positions' users below.
enum GroupIndex { kCR, kHLG, kLLG, kLTH, kUTH, kSTH, kSR, kGroupCount };
struct Group {
  const char* page;
  int pageTag;
  const char* caption;
  const char* heading;
  const char* headingText;
  const char* slider;
  const char* box;
  const char* channelLabel;
  const char* all;
  const char* allBox;
  const channels::ChannelIds* ids;
  int allPosition;  // entry of AllPositions
  QString sliderName(int k) const {
    // The third low-level gain slider keeps its own spelling.
    if (ids == &channels::kLowLevelGain && k == 3) return "SLD_LLG3";
    return QString("%1%2").arg(slider).arg(k);
  }
};
inline const std::array<Group, kGroupCount> kGroups = {{
    {"tb_CR", 86, "CR", "lbl_CR", "Compression ratio, channels 1 - x", "sld_CR", "cb_CR", "lbl_crch", "sld_crALL",
     "cb_CRALL", &channels::kCompressionRatio, 0},
    {"HLG_", 85, "HLG", "lbl_HLG", "High-level gain, channels 1 - x", "sld_HLG", "cb_HLG", "lbl_HLGCH", "sld_HLGALL",
     "cb_HLGALL", &channels::kHighLevelGain, 4},
    {"LLG_", 1020, "LLG", "lbl_LLG", "Low-level gain, channels 1 - x", "sld_LLG", "cb_LLG", "lbl_LLGCH", "sld_LLGALL",
     "cb_LLGALL", &channels::kLowLevelGain, 5},
    {"LTh_", 87, "LTh", "lbl_LTH", "Lower threshold, channels 1 - x", "sld_LTh", "cb_LTH", "lbl_LTHCH", "sld_LTHALL",
     "cb_LTHALL", &channels::kLowerThreshold, 1},
    {"UTh_", 88, "UTh", "lbl_UTH", "Upper threshold, channels 1 - x", "sld_UTH", "cb_UTH", "lbl_UTHCH", "sld_UTHALL",
     "cb_UTHALL", &channels::kUpperThreshold, 2},
    {"STh_", 89, "STh", "lbl_STH", "Squelch threshold, channels 1 - x", "sld_STH", "cb_SQTH", "lbl_SQTHCH",
     "sld_SQTHALL", "cb_SQTHALL", &channels::kSquelchThreshold, 6},
    {"SR_", 90, "SR", "lbl_SR", "Squelch ratio, channels 1 - x", "sld_SQR", "cb_SQR", "lbl_SQRCH", "sld_SQRALL",
     "cb_SQRALL", &channels::kSquelchRatio, 7},
}};
inline constexpr int kEqAllPosition = 3;

inline constexpr std::array<int, 7> kCrossoverTextIds = {121, 122, 123, 79, 80, 81, 82};
// Centre, depth and sharpness of filter f are its base and the next two.
inline constexpr std::array<int, 6> kFilterBase = {204, 208, 212, 216, 220, 224};
inline constexpr std::array<std::pair<const char*, int>, 6> kDynamicsSliders = {
    {{"sld_FACH", 30}, {"sld_FRCH", 31}, {"sld_SACH", 32}, {"sld_SRCH", 33}, {"sld_SqACH", 77}, {"sld_SqRCH", 78}}};

// The ext indexes whose values the memories keep, as the panel sets them.
inline constexpr std::array<int, 14> kMemoryExtIndices = {5, 15, 19, 20, 22, 3, 31, 10, 11, 12, 13, 14, 21, 4};
inline constexpr std::array<uint8_t, 9> kExtCheckIds = {3, 4, 5, 15, 19, 31, 13, 14, 21};

}  // namespace fitting::panels::hx910
