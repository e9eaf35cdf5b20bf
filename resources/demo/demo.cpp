#include "resources/demo/demo.h"

#include "resources/embedded.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using namespace resources::demo;

constexpr MenuEntry kMainMenu[] = {
    Popup("ファイル(&F)"),
    MenuItem(ID_FILE_NEW, "新規作成(&N)\tCtrl+N"),
    MenuItem(ID_SHOW_MESSAGE, "メッセージの表示(&M)...\tCtrl+M"),
    MenuItem(ID_SETTINGS, "環境設定(&S)..."),
    MenuItem(ID_PROGRESS, "進行状況の表示(&P)..."),
    MenuSeparator(),
    MenuItem(ID_APP_EXIT, "終了(&X)"),
    End(),
    Popup("編集(&E)"),
    MenuItem(ID_EDIT_COPY, "コピー(&C)\tCtrl+C"),
    MenuItem(ID_SELECT_ALL, "全てを選択(&A)\tCtrl+A"),
    MenuItem(ID_DELETE, "削除(&D)\tDel"),
    MenuSeparator(),
    MenuItem(ID_LOCK, "ロック(&L)", kCheckable),
    End(),
    Popup("表示(&V)"),
    MenuItem(ID_SWITCH_KEYS, "編集用のキー割り当て(&K)", kCheckable),
    MenuItem(ID_GRADIENT, "グラデーション(&G)", kChecked),
    End(),
    Popup("ツール(&T)"),
    MenuItem(ID_LAUNCH_FIRST + 0, "プリンター"),
    MenuItem(ID_LAUNCH_FIRST + 1, "FAX"),
    MenuItem(ID_LAUNCH_FIRST + 2, "メール"),
    End(),
    Popup("ヘルプ(&H)"),
    MenuItem(ID_APP_ABOUT, "バージョン情報(&A)..."),
    End(),
};

constexpr MenuEntry kViewPopups[] = {
    Popup("ビュー"),
    MenuItem(ID_EDIT_COPY, "コピー(&C)\tCtrl+C"),
    MenuItem(ID_SELECT_ALL, "全てを選択(&A)"),
    End(),
};

constexpr Menu kMenus[] = {
    {IDR_MAINFRAME, kMainMenu},
    {IDR_VIEWPOPUP, kViewPopups},
};

constexpr Accel kMainKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},     {FVIRTKEY | FCONTROL, 'M', ID_SHOW_MESSAGE},
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},    {FVIRTKEY | FCONTROL, 'A', ID_SELECT_ALL},
    {FVIRTKEY, 0x2E /* VK_DELETE */, ID_DELETE}, {FVIRTKEY, 0x70 /* VK_F1 */, ID_APP_ABOUT},
};

constexpr Accel kEditKeys[] = {
    {FVIRTKEY | FCONTROL | FSHIFT | FALT, 'C', ID_EDIT_KEYS_COPY},
    {FVIRTKEY | FCONTROL | FSHIFT | FALT, 'V', ID_EDIT_KEYS_PASTE},
};

constexpr AcceleratorTable kAccelerators[] = {
    {IDR_MAINFRAME, kMainKeys},
    {IDR_EDITKEYS, kEditKeys},
};

constexpr String kStrings[] = {
    {IDR_MAINFRAME, "Quillary デモ\n\nデモ"},
    {IDS_APP_TITLE, "QuillaryDemo"},
    {IDS_ITEM_COUNT, "%d 個のデータ"},
    {IDS_WORKING, "作業中です。"},
};

constexpr Control kSettingsControls[] = {
    {ControlKind::LText, 1000, "名前(&N):", 7, 9, 40, 8, 0},
    {ControlKind::EditText, IDC_NAME, "", 50, 7, 120, 12, 0},
    {ControlKind::LText, 1003, "件数(&C):", 7, 25, 40, 8, 0},
    {ControlKind::EditText, IDC_COUNT, "", 50, 23, 40, 12, 0},
    {ControlKind::CheckBox, IDC_GRADIENT, "グラデーションを表示する(&G)", 7, 41, 160, 10, 0},
    {ControlKind::GroupBox, 1005, "表示形式", 7, 55, 163, 30, 0},
    {ControlKind::RadioButton, IDC_VIEW_THUMBS, "サムネイル(&T)", 14, 67, 70, 10, kGroup},
    {ControlKind::RadioButton, IDC_VIEW_LIST, "リスト(&L)", 90, 67, 70, 10, 0},
    {ControlKind::LText, 1009, "並べ替え(&O):", 7, 93, 50, 8, kGroup},
    {ControlKind::ComboBox, IDC_SORT, "", 60, 91, 110, 60, kDropDownList},
    {ControlKind::DefPushButton, 1, "OK", 66, 112, 50, 14, kGroup},
    {ControlKind::PushButton, 2, "キャンセル", 120, 112, 50, 14, 0},
};

constexpr Control kProgressControls[] = {
    {ControlKind::PushButton, 2, "ｷｬﾝｾﾙ", 129, 42, 50, 14, 0},
    {ControlKind::ProgressBar, IDC_PROGRESS_BAR, "", 7, 7, 172, 14, kBorder},
    {ControlKind::LText, IDC_PROGRESS_TEXT, " 0 %", 7, 27, 100, 8, 0},
};

constexpr Dialog kDialogs[] = {
    {IDD_SETTINGS, "環境設定", 177, 133, kSysMenu, "ＭＳ Ｐゴシック", 9, kSettingsControls},
    {IDD_PROGRESS, "", 186, 63, kSysMenu | kVisible, "ＭＳ Ｐゴシック", 9, kProgressControls},
};

constexpr Image kImages[] = {
    {IDR_MAINFRAME, ImageKind::Icon, "demo_app.png"},
    {IDB_TOOLBAR, ImageKind::Bitmap, "demo_toolbar.png"},
};

}  // namespace

const Module& DemoResources() {
  static const Module module{"demo",   kMenus,  kAccelerators,    kStrings,
                             kDialogs, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
