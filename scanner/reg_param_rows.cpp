/*
 * Builds what the saved-settings list shows for a record and works out a recall as a plain plan,
 * without changing a control or the density table. RegParamColumns and RegParamRowTexts both
 * branch on the layout flag and must agree on the order and number of columns. PlanRecall reads
 * the table only for its fallback; the caller applies the resulting plan.
 */
#include "scanner/reg_param_rows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace scanner {
namespace {

// The arguments go through C varargs, so pass plain numbers and C strings, not std::string. Text
// beyond 255 bytes is cut.
std::string Format(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

const char* ClassicPresetName(int preset) {
  static const char* const kNames[kPresetCount] = {
      "新聞", "濃い原稿", "雑誌．書籍", "薄い原稿", "ﾚｰｻﾞｰﾌﾟﾘﾝﾀ",
      "ﾕｰｻﾞ設定", "自動", "ｸﾞﾚｰｽｷｬﾝ", "ｶﾗｰｽｷｬﾝ"};
  return preset >= 0 && preset < kPresetCount ? kNames[preset] : "";
}

const char* ClassicAreaSizeName(int selection) {
  static const char* const kNames[] = {"A4", "A5", "B5", "原稿台", "ｶｽﾀﾑ"};
  return selection >= 0 && selection < 5 ? kNames[selection] : "";
}

std::array<int, 4> RecordAreaMm(const RegParamRecord& rec, double mmPerPixel) {
  std::array<int, 4> r;
  for (int k = 0; k < 4; ++k) {
    // Only preview pixels are scaled; other codes already hold millimetres. At 0.5 mm per pixel,
    // 101 pixels give 50.5, which lround takes to 51.
    r[k] = rec.areaCode == kAreaPreviewPixels
               ? static_cast<int>(std::lround(rec.areaRect[k] * mmPerPixel))
               : rec.areaRect[k];
  }
  return r;
}

std::vector<RegParamColumn> RegParamColumns(bool areaLayout) {
  if (areaLayout)
    return {{"保存名称", 12}, {"濃度", 18}, {"DPI", 6}, {"範囲", 10}, {"PreView範囲値", 16}};
  return {{"保存名称", 12}, {"濃度", 18}, {"DPI", 6}, {"方式", 7},
          {"ADF", 6},       {"範囲", 6},  {"PreView範囲値", 16}};
}

std::vector<std::string> RegParamRowTexts(const RegParamRecord& rec, bool areaLayout,
                                          double mmPerPixel) {
  std::vector<std::string> row;
  row.push_back(rec.settingName);
  row.push_back(Format("%s(%d,%d)", ClassicPresetName(rec.presetIndex), rec.density, rec.contrast));
  row.push_back(Format("%-4d", rec.dpi));
  if (!areaLayout) {
    row.push_back(Format("%-5s", rec.intervalOn ? "間欠" : "普通"));
    row.push_back(Format("%-5s", rec.adfOn ? "有" : "無"));
  }
  const char* area = "無";
  if (rec.areaCode != kAreaNone) {
    area = "有";
    // Only the area layout names the size, by the code's distance from kAreaSizeFirst; a code
    // outside that range keeps the plain "有".
    if (areaLayout && rec.areaCode >= kAreaSizeFirst && rec.areaCode <= kAreaCustom)
      area = ClassicAreaSizeName(rec.areaCode - kAreaSizeFirst);
  }
  row.push_back(Format("%-6s", area));
  if (rec.areaCode != kAreaNone) {
    auto r = RecordAreaMm(rec, mmPerPixel);
    row.push_back(Format("%-d, %-d, %-d, %-d", r[0], r[1], r[2], r[3]));
  } else {
    row.push_back(std::string(16, ' '));
  }
  return row;
}

int FindDpiEntry(const std::vector<std::string>& dpiTexts, int dpi) {
  int best = -1;
  long bestGap = 0;
  for (size_t i = 0; i < dpiTexts.size(); ++i) {
    long value = std::strtol(dpiTexts[i].c_str(), nullptr, 10);
    long gap = std::labs(value - dpi);
    // The strict comparison keeps the earlier of two equally near entries: for 250 in a list of
    // 200, 300, 400 both gaps are 50 and index 0 wins.
    if (best < 0 || gap < bestGap) {
      best = static_cast<int>(i);
      bestGap = gap;
    }
  }
  return best;
}

RecallPlan PlanRecall(const RegParamRecord& rec, const std::vector<std::string>& dpiTexts,
                      int scanTypes, const DensityTable& table) {
  RecallPlan plan;
  plan.dpiSelection = FindDpiEntry(dpiTexts, rec.dpi);
  plan.presetIndex = rec.presetIndex;
  plan.density = rec.density;
  plan.contrast = rec.contrast;
  int preset = rec.presetIndex;
  // Grey needs a second scan-type entry and colour a third, so with scanTypes 2 a grey record is
  // recalled as grey while a colour record falls back.
  bool fallback = (preset == kPresetGrey && scanTypes <= 1) ||
                  (preset == kPresetColour && scanTypes <= 2);
  if (preset >= 0 && preset < kPresetGrey) {
    plan.scanType = 0;
    plan.densitySelection = preset;
    plan.densityText = ClassicPresetName(preset);
  } else if (preset == kPresetGrey && !fallback) {
    plan.scanType = 1;
    plan.densityText = "グレー";
  } else if (preset == kPresetColour && !fallback) {
    plan.scanType = 2;
  } else if (fallback) {
    // The scanner lacks the stored type: monochrome with the first preset.
    // The current preset becomes that one too, so the grey or colour pair
    // of the table keeps its own values.
    plan.fallback = true;
    plan.scanType = 0;
    plan.densitySelection = 0;
    plan.densityText = ClassicPresetName(0);
    plan.presetIndex = 0;
    // These replace the record's values copied above. Since tableEntry then becomes 0, the caller
    // puts back the pair that entry already has.
    plan.density = table[0].density;
    plan.contrast = table[0].contrast;
  }
  // A preset index from elsewhere that names no preset changes no table entry.
  if (plan.presetIndex >= 0 && plan.presetIndex < kPresetCount) {
    plan.tableEntry = plan.presetIndex;
    // Presets 5 and 6 still take the pair into their table entry, but without the changed mark.
    plan.markDensityChanged = plan.presetIndex != 5 && plan.presetIndex != 6;
  }
  return plan;
}

}  // namespace scanner
