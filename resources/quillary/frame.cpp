// The main frame's part of the main program's resources: the normal and the
// busy menu, the four key tables, the tool-bar pictures and button tables,
// the tool tips and the texts the frame shows. Ids are in frame_ids.h.
#include "resources/embedded.h"
#include "resources/quillary/frame_ids.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {

using namespace platform::ui::res;
using frame::ToolButton;

// ---- menus ----

// The File menu keeps its history placeholders at positions 20 to 27,
// followed by a separator and the exit item; the Tools menu ends with the
// launch placeholders 2200 to 2213. The frame rebuilds both each time a
// menu opens.
constexpr MenuEntry kMenu128[] = {
    Popup("ファイル(&F)"),
    MenuItem(32797, "フォルダの新規作成(&N)\tCtrl+N"),
    MenuItem(32800, "開く(&O)\tCtrl+O"),
    MenuSeparator(),
    MenuItem(32782, "インポート(&I)..."),
    MenuItem(32780, "エクスポート(&E)..."),
    MenuSeparator(),
    MenuItem(32805, "スキャナから読み込む(&S)..."),
    MenuItem(32806, "スキャナの選択(&T)..."),
    MenuSeparator(),
    MenuItem(57607, "印刷(&P)...\tCtrl+P"),
    MenuItem(57606, "プリンタの設定(&U)..."),
    MenuSeparator(),
    MenuItem(32774, "デスクトップ登録の追加(&D)..."),
    MenuItem(32881, "ネットワークデスクトップ登録の追加(&N)..."),
    MenuItem(32904, "バックアップ(&B)..."),
    MenuItem(32905, "復元(&V)"),
    MenuSeparator(),
    MenuItem(32809, "メール送信(&M)..."),
    MenuItem(32783, "プロパティ(&K)"),
    MenuSeparator(),
    MenuItem(32889, "履歴00"),
    MenuItem(32890, "履歴01"),
    MenuItem(32891, "履歴02"),
    MenuItem(32892, "履歴03"),
    MenuItem(32893, "履歴04"),
    MenuItem(32894, "履歴05"),
    MenuItem(32895, "履歴06"),
    MenuItem(32896, "履歴07"),
    MenuSeparator(),
    MenuItem(57665, "終了(&X)"),
    End(),
    Popup("編集(&E)"),
    MenuItem(32772, "タイトルの変更(&R)..."),
    MenuSeparator(),
    MenuItem(32776, "コピー(&C)\tCtrl+C"),
    MenuItem(32777, "貼り付け(&P)\tCtrl+V"),
    MenuItem(32775, "複製(&Y)"),
    MenuItem(32773, "削除(&D)\tDel"),
    MenuSeparator(),
    MenuItem(32808, "全てを選択(&A)\tCtrl+A"),
    MenuSeparator(),
    MenuItem(32810, "スタック(&S)"),
    MenuItem(32839, "１頁解除(&U)"),
    MenuItem(32840, "全頁解除(&V)"),
    MenuItem(32801, "頁並べ替え&&頁へジャンプ(&J)..."),
    MenuSeparator(),
    Popup("回転(&T)"),
    MenuItem(32804, "右９０度(&R)"),
    MenuItem(32803, "左９０度(&L)"),
    MenuItem(32802, "１８０度(&C)"),
    End(),
    MenuSeparator(),
    MenuItem(32884, "暗号化(&E)"),
    MenuItem(32903, "暗号化解除(&K)"),
    End(),
    Popup("表示(&V)"),
    MenuItem(32851, "アプリケーションバー(&A)", kCheckable),
    MenuItem(32934, "クイックプロパティ(&Q)", kCheckable),
    MenuSeparator(),
    MenuItem(32845, "サムネイル表示 混在(&1)", kCheckable),
    MenuItem(32846, "サムネイル表示 小(&2)", kCheckable),
    MenuItem(32844, "サムネイル表示 中(&3)", kCheckable),
    MenuItem(32843, "サムネイル表示 大(&4)", kCheckable),
    MenuItem(32847, "サムネイル表示 特大(&5)", kCheckable),
    MenuItem(32848, "サムネイル付きリスト表示(&6)", kCheckable),
    MenuItem(32842, "リスト表示(&7)", kCheckable),
    MenuSeparator(),
    Popup("分類(&G)"),
    MenuItem(32878, "なし(&1)", kCheckable),
    MenuItem(32879, "拡張子(&2)", kCheckable),
    MenuItem(32885, "種類(&3)", kCheckable),
    MenuItem(32880, "文書内容(&4)", kCheckable),
    MenuSeparator(),
    MenuItem(32887, "分類へ移動(&M)"),
    End(),
    Popup("並べ替え(&S)"),
    MenuItem(32832, "タイトル順(&T)", kCheckable),
    MenuItem(32833, "発行日順(&D)", kCheckable),
    MenuItem(32911, "参照日順(&R)", kCheckable),
    MenuSeparator(),
    MenuItem(32831, "サムネイルの自動整列(&A)", kCheckable),
    MenuItem(32812, "等間隔に整列(&U)"),
    End(),
    MenuSeparator(),
    MenuItem(32861, "サムネイルの更新(&N)"),
    MenuItem(32860, "サムネイルの全更新(&T)"),
    MenuSeparator(),
    MenuItem(32770, "最新の情報に更新(&R)"),
    End(),
    Popup("ツール(&T)"),
    MenuItem(32807, "検索(&F)...\tCtrl+F"),
    MenuItem(32882, "キーワード検索(&K)..."),
    MenuItem(32799, "OCR(&O)..."),
    MenuSeparator(),
    MenuItem(32838, "PDFに変換(&P)"),
    MenuItem(32939, "画像に変換(&I)"),
    MenuItem(32914, "画像結合(&G)..."),
    MenuSeparator(),
    MenuItem(32989, "Webサーバーを使用(&W)", kCheckable),
    MenuSeparator(),
    MenuItem(32768, "起動アプリケーションの設定(&E)..."),
    MenuItem(32784, "環境設定(&S)..."),
    MenuSeparator(),
    MenuItem(2200, "プリンター"),
    MenuItem(2201, "FAX"),
    MenuItem(2202, "メール"),
    MenuItem(2203, "Quillary"),
    MenuItem(2204, "dummy4"),
    MenuItem(2205, "dummy5"),
    MenuItem(2206, "dummy6"),
    MenuItem(2207, "dummy7"),
    MenuItem(2208, "dummy8"),
    MenuItem(2209, "dummy9"),
    MenuItem(2210, "dummy10"),
    MenuItem(2211, "dummy11"),
    MenuItem(2212, "dummy12"),
    MenuItem(2213, "dummy13"),
    End(),
    Popup("ヘルプ(&H)"),
    MenuItem(32781, "Quillary ヘルプ(&H)\tF1"),
    MenuItem(32956, "初めにお読みください(&R)"),
    MenuSeparator(),
    MenuItem(32849, "Veltrasoftホームページ(&W)"),
    MenuItem(32957, "オンラインサポート(&S)"),
    MenuSeparator(),
    MenuItem(32769, "自動アップデート(&U)..."),
    MenuSeparator(),
    MenuItem(57664, "バージョン情報(&A)..."),
    End(),
};

// While the recognition engine works: the titles only, all greyed.
constexpr MenuEntry kMenu141[] = {
    MenuItem(32925, "ファイル(&F)", kGrayed), MenuItem(32925, "編集(&E)", kGrayed),
    MenuItem(32925, "表示(&V)", kGrayed),     MenuItem(32925, "ツール(&T)", kGrayed),
    MenuItem(32925, "ヘルプ(&H)", kGrayed),
};

// The viewer's menu: the same first three titles, then the picture and its
// annotations. The Edit menu's first item is the undo or redo item, put in
// each time the menu opens.
constexpr MenuEntry kMenu137[] = {
    Popup("ファイル(&F)"),
    MenuItem(3131, "印刷(&P)...\tCtrl+P"),
    MenuItem(3130, "メール送信(&M)..."),
    MenuSeparator(),
    MenuItem(3134, "ブラウザに戻る(&C)"),
    End(),
    Popup("編集(&E)"),
    MenuItem(3038, "元に戻す(&U)\tCtrl+Z"),
    MenuSeparator(),
    MenuItem(3041, "切り取り(&T)\tCtrl+X"),
    MenuItem(3042, "コピー(&C)\tCtrl+C"),
    MenuItem(3043, "貼り付け(&P)\tCtrl+V"),
    MenuItem(3044, "削除(&D)"),
    MenuSeparator(),
    MenuItem(3045, "全てを選択(&A)\tCtrl+A"),
    End(),
    Popup("表示(&V)"),
    MenuItem(32854, "メインツールバー(&M)", kCheckable),
    MenuItem(32987, "画像ツールバー(&I)", kCheckable),
    MenuItem(32986, "アノテーションツールバー(&A)", kCheckable),
    MenuItem(32985, "編集ツールバー(&E)", kCheckable),
    MenuSeparator(),
    MenuItem(10552, "画像(&P)", kCheckable),
    MenuItem(10553, "テキスト(&X)", kCheckable),
    MenuItem(10555, "タイル(&L)", kCheckable),
    MenuSeparator(),
    MenuItem(32866, "サムネイル表示(&T)", kCheckable),
    MenuSeparator(),
    MenuItem(32923, "閲覧表示(&V)", kCheckable),
    MenuItem(32931, "編集表示(&J)", kCheckable),
    MenuItem(32924, "見開き表示(&B)", kCheckable),
    MenuSeparator(),
    MenuItem(32916, "左綴じ(&L)", kCheckable),
    MenuItem(32917, "右綴じ(&R)", kCheckable),
    End(),
    Popup("画像(&I)"),
    MenuItem(3048, "ウィンドウにあわせる(&W)"),
    End(),
    Popup("アノテーション(&A)"),
    MenuItem(3010, "ドラッグ(&D)"),
    End(),
    Popup("ヘルプ(&H)"),
    MenuItem(32852, "ヘルプ(&H)\tF1"),
    MenuSeparator(),
    MenuItem(57664, "バージョン情報(&A)..."),
    End(),
};

constexpr Menu kMenus[] = {{128, kMenu128}, {137, kMenu137}, {141, kMenu141}};

// ---- key tables ----

constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kCtrlShiftAlt = FVIRTKEY | FCONTROL | FSHIFT | FALT;

constexpr Accel kAccel128[] = {
    {kCtrl, 'P', 57607}, {kCtrl, 'C', 32776}, {kCtrl, 'V', 32777}, {FVIRTKEY, 0x70, 32781},
    {kCtrl, 'N', 32797}, {kCtrl, 'O', 32800}, {kCtrl, 'F', 32807}, {kCtrl, 'A', 32808},
};
// While an in-place text edit has the focus: only keys no edit uses.
constexpr Accel kAccelEdit[] = {
    {kCtrlShiftAlt, 'C', 57634},
    {kCtrlShiftAlt, 'V', 57637},
};
constexpr Accel kAccel137[] = {
    {kCtrl, 'A', 3045},      {kCtrl, 'C', 3042}, {kCtrl, 'P', 3131}, {kCtrl, 'V', 3043},
    {FVIRTKEY, 0x70, 32852}, {kCtrl, 'X', 3041}, {kCtrl, 'Z', 3038},
};
constexpr AcceleratorTable kAccelerators[] = {
    {128, kAccel128}, {133, kAccelEdit}, {137, kAccel137}, {138, kAccelEdit}};

// ---- texts ----

constexpr String kStrings[] = {
    {frame::IDS_HOMEPAGE_URL, "https://www.veltrasoft.example/"},
    {frame::IDS_SUPPORT_URL,
     "https://support.veltrasoft.example/cgi-bin/support/form.cgi?id=qxd07"},
    {frame::IDS_HELP_FAILED, "ヘルプの起動に失敗しました。"},
    {frame::IDS_PRINT_CAPTION, "印刷"},
    {frame::IDS_PRINT_NOTHING, "印刷対象ファイルがありません。"},
    {frame::IDS_PRINT_SELECT_FIRST, "アイテムを選択してから印刷して下さい。"},
    {frame::IDS_WEB_OPEN_FAILED,
     "Webページが開けませんでした。\nWebブラウザがインストールされているか確認してください。"},
    {frame::IDS_README_MISSING, "readme.htm が見つかりません。"},
    {frame::IDS_HISTORY_CAPTION, "履歴"},
    {frame::IDS_HISTORY_MISSING, "この文書は存在していません。"},
    {frame::IDS_ITEM_COUNT, "%d 個のデータ"},
    {frame::IDS_UNKNOWN, "不明"},
    {frame::IDS_INIT_FAILED, "初期化に失敗しました。\nプログラムを終了します。"},
    {frame::IDS_BURN_DATA_ASK,
     "CD/DVD書き込み用データが残っています。\n削除してもよろしいですか？\n\n"
     "CD/DVDライティング処理を行っている場合は「いいえ」を押してください。"},
    {frame::IDS_BURN_DATA_ASK_CAPTION, "CD/DVD書き込み用データ削除の確認"},
    {frame::IDS_BURN_DATA_FAILED,
     "CD/DVD書き込み用データの削除処理に失敗しました。\n"
     "CD/DVDライティング処理で使用していた可能性があります。"},
    {frame::IDS_BURN_DATA_FAILED_CAPTION, "CD/DVD書き込み用データ削除"},
    {frame::IDS_IMPORT_TITLE, "ファイルのインポート"},
    {frame::IDS_MAIN_BAR_TITLE, "メインツールバー"},
    {frame::IDS_APP_BAR_TITLE, "アプリケーションバー"},
    {frame::IDS_IMAGE_BAR_TITLE, "画像ツールバー"},
    {frame::IDS_EDIT_BAR_TITLE, "編集ツールバー"},
    {frame::IDS_ANN_BAR_TITLE, "アノテーションツールバー"},
    {frame::IDS_VIEWER_UNDO, "元に戻す(&U)\tCtrl+Z"},
    {frame::IDS_VIEWER_REDO, "やり直し(&U)\tCtrl+Z"},
    {frame::IDS_MENU_TITLE_FIRST + 0, "ファイル(&F)"},
    {frame::IDS_MENU_TITLE_FIRST + 1, "編集(&E)"},
    {frame::IDS_MENU_TITLE_FIRST + 2, "表示(&V)"},
    {frame::IDS_MENU_TITLE_FIRST + 3, "ツール(&T)"},
    {frame::IDS_MENU_TITLE_FIRST + 4, "ヘルプ(&H)"},
    // Status texts and tool tips of the bars' commands: the prompt, then
    // the tip after the line break.
    {32805, "スキャナから画像を読み込みます。\nスキャン"},
    {32807, "文書を検索します。\n検索"},
    {32804, "選択した画像を右に９０度回転します。\n回転"},
    {32810, "選択した文書をスタックにまとめます。\nスタック"},
    {32840, "スタックの全頁を解除します。\n全解除"},
    {32839, "スタックから１頁を解除します。\n１頁解除"},
    {32812, "サムネイルを等間隔に整列します。\n整列"},
    {32988, "メモを追加します。\nメモを追加"},
    {32989, "Webサーバーを使用します。\nWebサーバーを使用"},
    {3134, "ブラウザに戻ります。\n戻る"},
    {10552, "画像を表示します。\n画像"},
    {10553, "テキストを表示します。\nテキスト"},
    {10555, "画像とテキストを並べて表示します。\nタイル"},
    {32866, "サムネイルを表示します。\nサムネイル表示"},
    {3066, "頁全体の文字を認識します。\n全体OCR"},
    {32923, "閲覧表示にします。\n閲覧"},
    {32931, "編集表示にします。\n編集"},
    {32924, "見開き表示にします。\n見開き"},
    {32916, "左綴じにします。\n左綴じ"},
    {32917, "右綴じにします。\n右綴じ"},
    {32918, "左ページをめくります。\n左ページをめくる"},
    {32919, "右ページをめくります。\n右ページをめくる"},
    {3046, "画像データの表示位置を移動します。\nドラッグ"},
    {3047, "画像を拡大・縮小します。\nズーム"},
    {3048, "画像をウィンドウにあわせます。\nウィンドウにあわせる"},
    {3049, "画像を幅にあわせます。\n幅にあわせる"},
    {3050, "画像を高さにあわせます。\n高さにあわせる"},
    {3061, "画像をトリミングします。\nトリミング"},
    {3054, "画像を回転します。\n回転"},
    {3052, "画像の解像度を変更します。\n解像度"},
    {3058, "領域を白黒反転します。\n白黒反転"},
    {3060, "領域を白で塗りつぶします。\n白塗り"},
    {3059, "領域を黒で塗りつぶします。\n黒塗り"},
    {3062, "ノイズを除去します。\nノイズ除去"},
    {3064, "画像を補正します。\n画像補正"},
    {3065, "赤目を補正します。\n赤目補正"},
    {3072, "アノテーションを選択します。\n選択"},
    {3071, "テキストボックスを追加します。\nテキスト"},
    {3069, "蛍光ペンを追加します。\n蛍光ペン"},
    {3070, "墨消しを追加します。\n墨消し"},
    {3068, "矢印を追加します。\n矢印"},
    {3073, "URLを追加します。\nURL"},
    {10701, "アプリケーションを起動します。"},
};

// ---- pictures ----

constexpr Image kImages[] = {
    {frame::IDB_MAIN_BAR, ImageKind::Bitmap, "frame_main.png"},
    {frame::IDB_MAIN_BAR_DISABLED, ImageKind::Bitmap, "frame_main_disabled.png"},
    {frame::IDB_VIEWER_BAR, ImageKind::Bitmap, "frame_viewer.png"},
    {frame::IDB_VIEWER_BAR_DISABLED, ImageKind::Bitmap, "frame_viewer_disabled.png"},
    {frame::IDB_SPREAD_BAR, ImageKind::Bitmap, "frame_spread.png"},
    {frame::IDB_SPREAD_BAR_DISABLED, ImageKind::Bitmap, "frame_spread_disabled.png"},
    {frame::IDB_IMAGE_BAR, ImageKind::Bitmap, "frame_image.png"},
    {frame::IDB_IMAGE_BAR_DISABLED, ImageKind::Bitmap, "frame_image_disabled.png"},
    {frame::IDB_EDIT_BAR, ImageKind::Bitmap, "frame_edit.png"},
    {frame::IDB_EDIT_BAR_DISABLED, ImageKind::Bitmap, "frame_edit_disabled.png"},
    {frame::IDB_ANN_BAR, ImageKind::Bitmap, "frame_annotation.png"},
    {frame::IDB_ANN_BAR_DISABLED, ImageKind::Bitmap, "frame_annotation_disabled.png"},
    {frame::IDB_APP_BAR, ImageKind::Bitmap, "frame_appbar.png"},
};

// ---- tool-bar buttons ----

constexpr ToolButton kMainBar[] = {
    {32805, 0, "スキャン"},    {0, 0, ""}, {32807, 1, "検索"},     {0, 0, ""},
    {32804, 2, "回転"},        {0, 0, ""}, {32810, 3, "スタック"}, {32840, 4, "全解除"},
    {32839, 5, "１頁解除"},    {0, 0, ""}, {32812, 6, "整列"},     {32988, 7, "メモ"},
    {32989, 8, "Webサーバー"},
};
constexpr ToolButton kViewerBar[] = {
    {3134, 0, "戻る"},    {0, 0, ""}, {10552, 1, "画像"},           {10553, 2, "テキスト"},
    {10555, 3, "タイル"}, {0, 0, ""}, {32866, 4, "サムネイル表示"}, {0, 0, ""},
    {3066, 5, "全体OCR"}, {0, 0, ""}, {32923, 6, "閲覧"},           {32931, 7, "編集"},
    {32924, 8, "見開き"},
};
constexpr ToolButton kSpreadBar[] = {
    {3134, 0, "戻る"},
    {0, 0, ""},
    {32916, 1, "左綴じ"},
    {32917, 2, "右綴じ"},
    {32918, 3, "左頁をめくる"},
    {32919, 4, "右頁をめくる"},
    {0, 0, ""},
    {32866, 5, "サムネイル表示"},
    {0, 0, ""},
    {32923, 6, "閲覧"},
    {32931, 7, "編集"},
    {32924, 8, "見開き"},
};
constexpr ToolButton kImageBar[] = {
    {3046, 0, ""}, {3047, 1, ""}, {0, 0, ""}, {3048, 2, ""}, {3049, 3, ""}, {3050, 4, ""},
};
constexpr ToolButton kEditBar[] = {
    {3061, 0, ""}, {3054, 1, ""}, {3052, 2, ""}, {0, 0, ""},    {3058, 3, ""}, {3060, 4, ""},
    {3059, 5, ""}, {0, 0, ""},    {3062, 6, ""}, {3064, 7, ""}, {3065, 8, ""},
};
constexpr ToolButton kAnnBar[] = {
    {3072, 0, ""}, {0, 0, ""},    {3071, 1, ""}, {3069, 2, ""},
    {3070, 3, ""}, {3068, 4, ""}, {3073, 5, ""},
};
constexpr frame::ToolBarButtons kToolBars[] = {
    {frame::IDR_MAIN_BAR, kMainBar},     {frame::IDR_VIEWER_BAR, kViewerBar},
    {frame::IDR_SPREAD_BAR, kSpreadBar}, {frame::IDR_IMAGE_BAR, kImageBar},
    {frame::IDR_EDIT_BAR, kEditBar},     {frame::IDR_ANN_BAR, kAnnBar},
};

}  // namespace

std::span<const frame::ToolButton> frame::FindToolBarButtons(UINT id) {
  for (const auto& bar : kToolBars) {
    if (bar.id == id) return bar.buttons;
  }
  return {};
}

const platform::ui::res::Module& FrameResources() {
  static const platform::ui::res::Module module{
      "quillary-frame", kMenus, kAccelerators, kStrings, {}, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
