#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {
using namespace platform::ui::res;

// The popups of the document views, by position: 0 a document's menu, 1 a
// stack's menu, 2 the view background's menu, 3 the hidden commands of a
// document, 4 a popup never shown that holds the folder jump of search
// results. The launch popup (position 7 of 0 and 1) gets its entries when
// it is shown.
constexpr MenuEntry kMenu136[] = {
    Popup("ThumbRightClick SingleItem"),
    MenuItem(32776, "コピー(&C)\tCtrl+C"),
    MenuItem(32814, "削除(&D)"),
    MenuItem(32823, "タイトルの変更(&R)"),
    MenuSeparator(),
    MenuItem(32818, "複製(&M)"),
    MenuItem(32834, "スタック(&S)"),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(2200, "(なし)"),
    End(),
    MenuSeparator(),
    Popup("回転(&T)"),
    MenuItem(32826, "左９０度(&L)"),
    MenuItem(32825, "１８０度(&C)"),
    MenuItem(32827, "右９０度(&R)"),
    End(),
    MenuItem(32820, "OCR(&O)..."),
    MenuItem(32861, "サムネイルの更新(&N)"),
    MenuItem(32952, "画像に変換(&I)"),
    MenuItem(32872, "暗号化(&E)"),
    MenuItem(32902, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(32819, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(32821, "プロパティ(&P)"),
    End(),

    Popup("ThumbRightClick Stack"),
    MenuItem(32776, "コピー(&C)\tCtrl+C"),
    MenuItem(32814, "削除(&D)"),
    MenuItem(32822, "タイトルの変更(&R)..."),
    MenuSeparator(),
    MenuItem(32816, "全頁複製(&M)"),
    MenuItem(32817, "1頁複製(&L)"),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(2200, "(なし)"),
    End(),
    MenuItem(32824, "頁並べ替え&&頁へジャンプ(&J)..."),
    Popup("回転(&T)"),
    MenuItem(32826, "左９０度(&L)"),
    MenuItem(32825, "１８０度(&C)"),
    MenuItem(32827, "右９０度(&R)"),
    End(),
    MenuItem(32836, "１頁解除(&U)"),
    MenuItem(32835, "全頁解除(&V)"),
    MenuItem(32834, "スタック(&S)"),
    MenuItem(32820, "OCR(&O)..."),
    MenuItem(32861, "サムネイルの更新(&N)"),
    MenuItem(32952, "画像に変換(&I)"),
    MenuItem(32872, "暗号化(&E)"),
    MenuItem(32902, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(32819, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(32821, "プロパティ(&P)"),
    End(),

    Popup("ThumbRightClick Pane"),
    Popup("表示(&V)"),
    MenuItem(32845, "サムネイル表示 混在(&1)", kCheckable),
    MenuItem(32846, "サムネイル表示 小(&2)", kCheckable),
    MenuItem(32844, "サムネイル表示 中(&3)", kCheckable),
    MenuItem(32843, "サムネイル表示 大(&4)", kCheckable),
    MenuItem(32847, "サムネイル表示 特大(&5)", kCheckable),
    MenuItem(32848, "サムネイル付きリスト表示(&6)", kCheckable),
    MenuItem(32842, "リスト表示(&7)", kCheckable),
    End(),
    Popup("サムネイル分類(&C)"),
    MenuItem(32878, "なし(&1)", kCheckable),
    MenuItem(32879, "拡張子(&2)", kCheckable),
    MenuItem(32885, "種類(&3)", kCheckable),
    MenuItem(32880, "文書内容(&4)", kCheckable),
    MenuSeparator(),
    MenuItem(32887, "分類へ移動(&M)"),
    End(),
    MenuSeparator(),
    Popup("サムネイルの整列(&S)"),
    MenuItem(32832, "タイトル順(&T)", kCheckable),
    MenuItem(32833, "発行日順(&D)", kCheckable),
    MenuItem(32911, "参照日順(&R)", kCheckable),
    MenuSeparator(),
    MenuItem(32831, "サムネイルの自動整列(&A)", kCheckable),
    End(),
    MenuItem(32812, "等間隔に整列(&T)"),
    MenuSeparator(),
    MenuItem(32828, "全てを選択(&A)"),
    MenuItem(32777, "貼り付け(&P)\tCtrl+V"),
    End(),

    Popup("ThumbSecretCommand SingleItem"),
    MenuItem(32813, "画像フォーマットの変換(&F)..."),
    MenuItem(32829, "デバッグ用詳細の表示(&D)"),
    MenuItem(32936, "映像回転"),
    MenuItem(32935, "デバッグ用一時的コマンド"),
    End(),

    Popup("dummy"),
    MenuItem(32869, "フォルダに移動(&F)"),
    End(),
};

constexpr Menu kMenus[] = {{136, kMenu136}};

constexpr Image kImages[] = {
    // The generic document: a file type without an icon of its own.
    {229, ImageKind::Icon, "views_icon_229.png"},
    // The page arrows of stacks, their pressed looks and their masks (the
    // black pixels are the arrows' hit regions).
    {11151, ImageKind::Bitmap, "views_bitmap_11151.png"},
    {11152, ImageKind::Bitmap, "views_bitmap_11152.png"},
    {703, ImageKind::Bitmap, "views_bitmap_703.png"},
    {704, ImageKind::Bitmap, "views_bitmap_704.png"},
    {706, ImageKind::Bitmap, "views_bitmap_706.png"},
    {707, ImageKind::Bitmap, "views_bitmap_707.png"},
    {708, ImageKind::Bitmap, "views_bitmap_708.png"},
    {709, ImageKind::Bitmap, "views_bitmap_709.png"},
    // The hatch laid over a drop target's picture.
    {11045, ImageKind::Bitmap, "views_bitmap_11045.png"},
};

}  // namespace

const Module& ViewResources() {
  static const Module module{"quillary-views", kMenus, {}, {}, {}, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
