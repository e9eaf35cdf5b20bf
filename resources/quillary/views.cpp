/*
 * Holds the fixed data behind the document views: one menu resource with five top-level popups,
 * and a table tying picture ids to embedded PNG names. All of it is constexpr data; nothing runs
 * until ViewResources() is called, which wraps the two tables and the file finder into one module.
 * The menu is found by its id and its popups by their position, so the order of the entries is
 * part of the contract with the code that shows them, as are the ids in view_ids.h.
 */
#include "resources/embedded.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/quillary.h"
#include "resources/quillary/view_ids.h"

namespace resources {
namespace {
using namespace platform::ui::res;
using namespace cmd;

// The popups of the document views, by position: 0 a document's menu, 1 a
// stack's menu, 2 the view background's menu, 3 the hidden commands of a
// document, 4 a popup never shown that holds the folder jump of search
// results. The launch popup (position 7 of 0 and 1) gets its entries when
// it is shown.
constexpr MenuEntry kMenu136[] = {
    Popup("ThumbRightClick SingleItem"),
    MenuItem(ID_COPY, "コピー(&C)\tCtrl+C"),
    MenuItem(ID_ITEM_DELETE, "削除(&D)"),
    MenuItem(ID_ITEM_CHANGE_TITLE, "タイトルの変更(&R)"),
    MenuSeparator(),
    MenuItem(ID_ITEM_DUPLICATE, "複製(&M)"),
    MenuItem(ID_ITEM_STACK, "スタック(&S)"),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 0, "(なし)"),
    End(),
    MenuSeparator(),
    Popup("回転(&T)"),
    MenuItem(ID_ITEM_ROTATE_LEFT, "左９０度(&L)"),
    MenuItem(ID_ITEM_ROTATE_180, "１８０度(&C)"),
    MenuItem(ID_ITEM_ROTATE_RIGHT, "右９０度(&R)"),
    End(),
    MenuItem(ID_ITEM_OCR, "OCR(&O)..."),
    MenuItem(ID_UPDATE_THUMBNAILS, "サムネイルの更新(&N)"),
    MenuItem(ID_ITEM_TO_IMAGES, "画像に変換(&I)"),
    MenuItem(ID_ITEM_ENCRYPT, "暗号化(&E)"),
    MenuItem(ID_ITEM_DECRYPT, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(ID_ITEM_EXPORT, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(ID_ITEM_PROPERTIES, "プロパティ(&P)"),
    End(),

    Popup("ThumbRightClick Stack"),
    MenuItem(ID_COPY, "コピー(&C)\tCtrl+C"),
    MenuItem(ID_ITEM_DELETE, "削除(&D)"),
    MenuItem(ID_STACK_CHANGE_TITLE, "タイトルの変更(&R)..."),
    MenuSeparator(),
    MenuItem(ID_STACK_DUPLICATE_ALL, "全頁複製(&M)"),
    MenuItem(ID_STACK_DUPLICATE_PAGE, "1頁複製(&L)"),
    MenuSeparator(),
    Popup("アプリケーションの起動(&A)"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 0, "(なし)"),
    End(),
    MenuItem(ID_STACK_PAGE_ORDER, "頁並べ替え&&頁へジャンプ(&J)..."),
    Popup("回転(&T)"),
    MenuItem(ID_ITEM_ROTATE_LEFT, "左９０度(&L)"),
    MenuItem(ID_ITEM_ROTATE_180, "１８０度(&C)"),
    MenuItem(ID_ITEM_ROTATE_RIGHT, "右９０度(&R)"),
    End(),
    MenuItem(ID_STACK_UNSTACK_ONE_PAGE, "１頁解除(&U)"),
    MenuItem(ID_STACK_UNSTACK_ALL, "全頁解除(&V)"),
    MenuItem(ID_ITEM_STACK, "スタック(&S)"),
    MenuItem(ID_ITEM_OCR, "OCR(&O)..."),
    MenuItem(ID_UPDATE_THUMBNAILS, "サムネイルの更新(&N)"),
    MenuItem(ID_ITEM_TO_IMAGES, "画像に変換(&I)"),
    MenuItem(ID_ITEM_ENCRYPT, "暗号化(&E)"),
    MenuItem(ID_ITEM_DECRYPT, "暗号化解除(&K)"),
    MenuSeparator(),
    MenuItem(ID_ITEM_EXPORT, "エクスポート(&X)..."),
    MenuSeparator(),
    MenuItem(ID_ITEM_PROPERTIES, "プロパティ(&P)"),
    End(),

    Popup("ThumbRightClick Pane"),
    Popup("表示(&V)"),
    MenuItem(ID_VIEW_MIXED, "サムネイル表示 混在(&1)", kCheckable),
    MenuItem(ID_VIEW_SMALL, "サムネイル表示 小(&2)", kCheckable),
    MenuItem(ID_VIEW_MEDIUM, "サムネイル表示 中(&3)", kCheckable),
    MenuItem(ID_VIEW_LARGE, "サムネイル表示 大(&4)", kCheckable),
    MenuItem(ID_VIEW_EXTRA_LARGE, "サムネイル表示 特大(&5)", kCheckable),
    MenuItem(ID_VIEW_THUMB_LIST, "サムネイル付きリスト表示(&6)", kCheckable),
    MenuItem(ID_VIEW_LIST, "リスト表示(&7)", kCheckable),
    End(),
    Popup("サムネイル分類(&C)"),
    MenuItem(ID_CATEGORY_NONE, "なし(&1)", kCheckable),
    MenuItem(ID_CATEGORY_EXTENSION, "拡張子(&2)", kCheckable),
    MenuItem(ID_CATEGORY_KIND, "種類(&3)", kCheckable),
    MenuItem(ID_CATEGORY_CONTENT, "文書内容(&4)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_CATEGORY_JUMP, "分類へ移動(&M)"),
    End(),
    MenuSeparator(),
    Popup("サムネイルの整列(&S)"),
    MenuItem(ID_SORT_TITLE, "タイトル順(&T)", kCheckable),
    MenuItem(ID_SORT_ISSUE_DATE, "発行日順(&D)", kCheckable),
    MenuItem(ID_SORT_REFERENCE_DATE, "参照日順(&R)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_AUTO_ARRANGE, "サムネイルの自動整列(&A)", kCheckable),
    End(),
    MenuItem(ID_ARRANGE_EVENLY, "等間隔に整列(&T)"),
    MenuSeparator(),
    MenuItem(ID_PANE_SELECT_ALL, "全てを選択(&A)"),
    MenuItem(ID_PASTE, "貼り付け(&P)\tCtrl+V"),
    End(),

    Popup("ThumbSecretCommand SingleItem"),
    MenuItem(ID_ITEM_CONVERT_FORMAT, "画像フォーマットの変換(&F)..."),
    MenuItem(ID_ITEM_DEBUG_DETAILS, "デバッグ用詳細の表示(&D)"),
    MenuItem(ID_ITEM_ROTATE_VIDEO, "映像回転(&R)"),
    MenuItem(ID_ITEM_DEBUG_COMMAND, "デバッグ用一時的コマンド(&T)"),
    End(),

    Popup("dummy"),
    MenuItem(ID_ITEM_GO_TO_FOLDER, "フォルダに移動(&F)"),
    End(),
};

// The entry list is flat: Popup() opens a level and the matching End() closes it, so a lost End()
// would pull the following popups inside the open one and shift the top-level positions.
// Separators count as positions too. In popup 0 the launch popup is at 7 because copy, delete,
// title, separator, duplicate, stack and separator take 0 to 6; an entry added before it in popup
// 0 or 1 moves it away from the position its filler expects.
constexpr Menu kMenus[] = {{view::IDR_THUMB_MENUS, kMenu136}};

// Each file name ends in the value of its id, for example 703 for the pressed previous arrow, so a
// renumbered id is easy to check against its picture. The ids follow no common offset: the pressed
// arrows are 703 and 704, while the masks alternate pressed and normal, 706 and 707 for previous,
// 708 and 709 for next. Name the constant wanted instead of computing it from another.
constexpr Image kImages[] = {
    // The generic document: a file type without an icon of its own.
    {view::IDI_GENERIC_DOCUMENT, ImageKind::Icon, "views_icon_229.png"},
    // The page arrows of stacks, their pressed looks and their masks (the
    // black pixels are the arrows' hit regions).
    {view::IDB_PREV_ARROW, ImageKind::Bitmap, "views_bitmap_11151.png"},
    {view::IDB_NEXT_ARROW, ImageKind::Bitmap, "views_bitmap_11152.png"},
    {view::IDB_PREV_ARROW_PRESSED, ImageKind::Bitmap, "views_bitmap_703.png"},
    {view::IDB_NEXT_ARROW_PRESSED, ImageKind::Bitmap, "views_bitmap_704.png"},
    {view::IDB_PREV_PRESSED_MASK, ImageKind::Bitmap, "views_bitmap_706.png"},
    {view::IDB_PREV_ARROW_MASK, ImageKind::Bitmap, "views_bitmap_707.png"},
    {view::IDB_NEXT_PRESSED_MASK, ImageKind::Bitmap, "views_bitmap_708.png"},
    {view::IDB_NEXT_ARROW_MASK, ImageKind::Bitmap, "views_bitmap_709.png"},
    // The hatch laid over a drop target's picture.
    {view::IDB_DROP_HATCH, ImageKind::Bitmap, "views_bitmap_11045.png"},
};

}  // namespace

// The module is built on the first call and lives until the program ends, so callers may keep the
// reference, and repeated calls give the same object.
const Module& ViewResources() {
  // The initialisers go by position: the empty braces keep the places of tables this part does not
  // have. Removing one would move kImages into another table's slot.
  static const Module module{"quillary-views", kMenus, {}, {}, {}, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
