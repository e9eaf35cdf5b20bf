#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {
using namespace platform::ui::res;

// The document list's popups, by position: 0 a document's menu, 1 a
// stack's menu, 2 the empty space's menu. The launch popup (position 7 of
// 0 and 1) gets its entries when it is shown.
constexpr MenuEntry kMenu135[] = {
    Popup("ListRightClick SingleItem"),
    MenuItem(32776, "コピー(&C)\tCtrl+C"),
    MenuItem(32785, "削除(&D)"),
    MenuItem(32792, "タイトルの変更(&R)"),
    MenuSeparator(),
    MenuItem(32787, "複製(&M)"),
    MenuItem(32789, "OCR(&O)..."),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(2200, "(なし)"),
    End(),
    MenuSeparator(),
    MenuItem(32953, "画像に変換(&I)"),
    MenuItem(32883, "暗号化(&E)"),
    MenuItem(32899, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(32788, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(32790, "プロパティ(&P)"),
    End(),

    Popup("ListRightClick Stack"),
    MenuItem(32776, "コピー(&C)\tCtrl+C"),
    MenuItem(32785, "削除(&D)"),
    MenuItem(32791, "タイトルの変更(&R)..."),
    MenuSeparator(),
    MenuItem(32786, "全頁複製(&M)"),
    MenuItem(32789, "OCR(&O)..."),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(2200, "(なし)"),
    End(),
    MenuItem(32793, "頁並べ替え&&頁へジャンプ(&J)..."),
    MenuSeparator(),
    MenuItem(32953, "画像に変換(&I)"),
    MenuItem(32883, "暗号化(&E)"),
    MenuItem(32899, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(32788, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(32790, "プロパティ(&P)"),
    End(),

    Popup("ListRightClick View"),
    Popup("表示(&V)"),
    MenuItem(32845, "サムネイル表示 混在(&1)", kCheckable),
    MenuItem(32846, "サムネイル表示 小(&2)", kCheckable),
    MenuItem(32844, "サムネイル表示 中(&3)", kCheckable),
    MenuItem(32843, "サムネイル表示 大(&4)", kCheckable),
    MenuItem(32847, "サムネイル表示 特大(&5)", kCheckable),
    MenuItem(32848, "サムネイル付きリスト表示(&6)", kCheckable),
    MenuItem(32842, "リスト表示(&7)", kCheckable),
    End(),
    MenuSeparator(),
    MenuItem(32795, "タイトル順(&T)", kCheckable),
    MenuItem(32796, "発行日順(&D)", kCheckable),
    MenuItem(32912, "参照日順(&R)", kCheckable),
    MenuSeparator(),
    MenuItem(32794, "全てを選択(&A)"),
    MenuItem(32777, "貼り付け(&P)\tCtrl+V"),
    End(),
};

constexpr Menu kMenus[] = {{135, kMenu135}};

}  // namespace

const Module& BrowserResources() {
  static const Module module{"quillary-browser", kMenus, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
