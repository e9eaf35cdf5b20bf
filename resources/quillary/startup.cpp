// The start-up's part of the main program's resources: the application's
// name and icon, the About box and the start-up's texts.
#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using K = ControlKind;

constexpr String kStrings[] = {
    // The application's name: the profile key and message box captions.
    {128, "Quillfile7"},
    {57344, "Quillfile7"},
};

constexpr Control kDlg197[] = {
    {K::Icon, -1, "128", 11, 10, 21, 20, 0},
    {K::LText, 1000, "Quillary v.7.0", 40, 10, 160, 9, kNoPrefix},
    {K::LText, 1001, "", 40, 23, 160, 9, kNoPrefix},
    {K::LText, 1002, "Copyright (C) Veltrasoft", 40, 36, 160, 9, kNoPrefix},
    {K::DefPushButton, 1, "OK", 160, 52, 50, 14, kGroup},
};

// The program's icon (frame, About box).
constexpr Image kImages[] = {{128, ImageKind::Icon, "quillary_app.png"}};

constexpr Dialog kDialogs[] = {
    {197, "Quillary のバージョン情報", 217, 73, kSysMenu, "ＭＳ Ｐゴシック", 9, kDlg197},
};

}  // namespace

const platform::ui::res::Module& StartupResources() {
  static const platform::ui::res::Module module{
      "quillary-startup", {}, {}, kStrings, kDialogs, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
