// What the saved-settings page shows for a RegParam.prm record and what a
// recall sets on the classic scan panel, apart from any window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scanner/reg_param_file.h"

namespace scanner {

constexpr int kPresetCount = 9;
constexpr int kPresetGrey = 7;
constexpr int kPresetColour = 8;

struct DensityPair {
  int density = 0;
  int contrast = 0;
};
using DensityTable = std::array<DensityPair, kPresetCount>;

// The classic dialog's name of a density preset; "" outside 0 to 8.
const char* ClassicPresetName(int preset);
// The classic area-size names (selection 0 to 4); "" outside.
const char* ClassicAreaSizeName(int selection);

// The record's area in millimetres: a preview-pixel rectangle is scaled by
// the preview's millimetres per pixel.
std::array<int, 4> RecordAreaMm(const RegParamRecord& rec, double mmPerPixel);

struct RegParamColumn {
  const char* title;
  int chars;  // width in widths of "8"
};
std::vector<RegParamColumn> RegParamColumns(bool areaLayout);
std::vector<std::string> RegParamRowTexts(const RegParamRecord& rec, bool areaLayout,
                                          double mmPerPixel);

// What recalling a record sets on the scan panel.
struct RecallPlan {
  int dpiSelection = -1;  // entry of the DPI combo box, -1 for none
  int scanType = -1;      // -1: left as it is
  int densitySelection = -1;
  std::string densityText;
  int presetIndex = 0;  // the current preset after the recall
  int density = 0;
  int contrast = 0;
  // The density-table entry that takes (density, contrast); -1 for none.
  int tableEntry = -1;
  bool markDensityChanged = false;
  bool fallback = false;
};

// `dpiTexts` are the entries of the panel's DPI combo box, `scanTypes` the
// number of entries of its scan-type combo box.
RecallPlan PlanRecall(const RegParamRecord& rec, const std::vector<std::string>& dpiTexts,
                      int scanTypes, const DensityTable& table);

// The DPI entry that stands for `dpi`: the one of that value, else the
// nearest one (the lower of two as near); -1 for an empty list.
int FindDpiEntry(const std::vector<std::string>& dpiTexts, int dpi);

}  // namespace scanner
