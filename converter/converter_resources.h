// The windowed converter's dialogs and texts.
#pragma once

#include "platform/ui/resource_data.h"

const platform::ui::res::Module& ConverterResources();

inline constexpr const char* kConverterTitle = "データベースコンバーター v.7.0";
inline constexpr const char* kConverterProduct = "Quillary v.7.0";

enum : int {
  IDD_CONVERT = 102,
  IDD_PROGRESS = 103,
  IDD_ABOUT = 100,
  IDC_VERSION = 1003,
  IDC_DESKTOP = 1004,
  IDC_KIND = 1005,
  IDC_CONVERT = 1007,
  IDC_STATUS = 1008,
  IDC_PROGRESS = 1009,
  IDC_SELECTED = 1011,
  IDC_ABOUT = 1012,
};
