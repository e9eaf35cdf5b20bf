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
using namespace cmd;

// ---- menus ----

// The File menu keeps its history placeholders at positions 20 to 27,
// followed by a separator and the exit item; the Tools menu ends with the
// launch placeholders (ID_LAUNCH_ENTRY_FIRST to
// ID_LAUNCH_ENTRY_PLACEHOLDER_LAST). The frame rebuilds both each time a
// menu opens.
constexpr MenuEntry kMenu128[] = {
    Popup("ファイル(&F)"),
    MenuItem(ID_NEW_FOLDER, "フォルダの新規作成(&N)\tCtrl+N"),
    MenuItem(ID_OPEN, "開く(&O)\tCtrl+O"),
    MenuSeparator(),
    MenuItem(ID_IMPORT, "インポート(&I)..."),
    MenuItem(ID_EXPORT, "エクスポート(&E)..."),
    MenuSeparator(),
    MenuItem(ID_SCAN, "スキャナから読み込む(&S)..."),
    MenuItem(ID_SELECT_SCANNER, "スキャナの選択(&T)..."),
    MenuSeparator(),
    MenuItem(ID_FILE_PRINT, "印刷(&P)...\tCtrl+P"),
    MenuItem(ID_FILE_PRINT_SETUP, "プリンタの設定(&U)..."),
    MenuSeparator(),
    MenuItem(ID_ADD_DESKTOP, "デスクトップ登録の追加(&D)..."),
    MenuItem(ID_ADD_NETWORK_DESKTOP, "ネットワークデスクトップ登録の追加(&A)..."),
    MenuItem(ID_BACKUP, "バックアップ(&B)..."),
    MenuItem(ID_RESTORE, "復元(&V)"),
    MenuSeparator(),
    MenuItem(ID_SEND_MAIL, "メール送信(&M)..."),
    MenuItem(ID_PROPERTIES, "プロパティ(&K)"),
    MenuSeparator(),
    MenuItem(ID_HISTORY_FIRST + 0, "履歴00"),
    MenuItem(ID_HISTORY_FIRST + 1, "履歴01"),
    MenuItem(ID_HISTORY_FIRST + 2, "履歴02"),
    MenuItem(ID_HISTORY_FIRST + 3, "履歴03"),
    MenuItem(ID_HISTORY_FIRST + 4, "履歴04"),
    MenuItem(ID_HISTORY_FIRST + 5, "履歴05"),
    MenuItem(ID_HISTORY_FIRST + 6, "履歴06"),
    MenuItem(ID_HISTORY_FIRST + 7, "履歴07"),
    MenuSeparator(),
    MenuItem(ID_APP_EXIT, "終了(&X)"),
    End(),
    Popup("編集(&E)"),
    MenuItem(ID_CHANGE_TITLE, "タイトルの変更(&R)..."),
    MenuSeparator(),
    MenuItem(ID_COPY, "コピー(&C)\tCtrl+C"),
    MenuItem(ID_PASTE, "貼り付け(&P)\tCtrl+V"),
    MenuItem(ID_DUPLICATE, "複製(&Y)"),
    MenuItem(ID_DELETE, "削除(&D)\tDel"),
    MenuSeparator(),
    MenuItem(ID_EDIT_SELECT_ALL, "全てを選択(&A)\tCtrl+A"),
    MenuSeparator(),
    MenuItem(ID_STACK, "スタック(&S)"),
    MenuItem(ID_UNSTACK_ONE_PAGE, "１頁解除(&U)"),
    MenuItem(ID_UNSTACK_ALL_PAGES, "全頁解除(&V)"),
    MenuItem(ID_PAGE_ORDER, "頁並べ替え&&頁へジャンプ(&J)..."),
    MenuSeparator(),
    Popup("回転(&T)"),
    MenuItem(ID_ROTATE_RIGHT, "右９０度(&R)"),
    MenuItem(ID_ROTATE_LEFT, "左９０度(&L)"),
    MenuItem(ID_ROTATE_180, "１８０度(&C)"),
    End(),
    MenuSeparator(),
    MenuItem(ID_ENCRYPT, "暗号化(&E)"),
    MenuItem(ID_DECRYPT, "暗号化解除(&K)"),
    End(),
    Popup("表示(&V)"),
    MenuItem(ID_APP_BAR, "アプリケーションバー(&A)", kCheckable),
    MenuItem(ID_QUICK_PROPERTY, "クイックプロパティ(&Q)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_VIEW_MIXED, "サムネイル表示 混在(&1)", kCheckable),
    MenuItem(ID_VIEW_SMALL, "サムネイル表示 小(&2)", kCheckable),
    MenuItem(ID_VIEW_MEDIUM, "サムネイル表示 中(&3)", kCheckable),
    MenuItem(ID_VIEW_LARGE, "サムネイル表示 大(&4)", kCheckable),
    MenuItem(ID_VIEW_EXTRA_LARGE, "サムネイル表示 特大(&5)", kCheckable),
    MenuItem(ID_VIEW_THUMB_LIST, "サムネイル付きリスト表示(&6)", kCheckable),
    MenuItem(ID_VIEW_LIST, "リスト表示(&7)", kCheckable),
    MenuSeparator(),
    Popup("分類(&G)"),
    MenuItem(ID_CATEGORY_NONE, "なし(&1)", kCheckable),
    MenuItem(ID_CATEGORY_EXTENSION, "拡張子(&2)", kCheckable),
    MenuItem(ID_CATEGORY_KIND, "種類(&3)", kCheckable),
    MenuItem(ID_CATEGORY_CONTENT, "文書内容(&4)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_CATEGORY_JUMP, "分類へ移動(&M)"),
    End(),
    Popup("並べ替え(&S)"),
    MenuItem(ID_SORT_TITLE, "タイトル順(&T)", kCheckable),
    MenuItem(ID_SORT_ISSUE_DATE, "発行日順(&D)", kCheckable),
    MenuItem(ID_SORT_REFERENCE_DATE, "参照日順(&R)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_AUTO_ARRANGE, "サムネイルの自動整列(&A)", kCheckable),
    MenuItem(ID_ARRANGE_EVENLY, "等間隔に整列(&U)"),
    End(),
    MenuSeparator(),
    MenuItem(ID_UPDATE_THUMBNAILS, "サムネイルの更新(&N)"),
    MenuItem(ID_UPDATE_ALL_THUMBNAILS, "サムネイルの全更新(&T)"),
    MenuSeparator(),
    MenuItem(ID_REFRESH, "最新の情報に更新(&R)"),
    End(),
    Popup("ツール(&T)"),
    MenuItem(ID_SEARCH, "検索(&F)...\tCtrl+F"),
    MenuItem(ID_KEYWORD_SEARCH, "キーワード検索(&K)..."),
    MenuItem(ID_OCR, "OCR(&O)..."),
    MenuSeparator(),
    MenuItem(ID_TO_PDF, "PDFに変換(&P)"),
    MenuItem(ID_TO_IMAGES, "画像に変換(&I)"),
    MenuItem(ID_JOIN_IMAGES, "画像結合(&G)..."),
    MenuSeparator(),
    MenuItem(ID_USE_WEB_SERVER, "Webサーバーを使用(&W)", kCheckable),
    MenuSeparator(),
    MenuItem(ID_LAUNCH_APP_SETTINGS, "起動アプリケーションの設定(&E)..."),
    MenuItem(ID_PREFERENCES, "環境設定(&S)..."),
    MenuSeparator(),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 0, "プリンター"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 1, "FAX"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 2, "メール"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 3, "Quillary"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 4, "dummy4"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 5, "dummy5"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 6, "dummy6"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 7, "dummy7"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 8, "dummy8"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 9, "dummy9"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 10, "dummy10"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 11, "dummy11"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 12, "dummy12"),
    MenuItem(ID_LAUNCH_ENTRY_FIRST + 13, "dummy13"),
    End(),
    Popup("ヘルプ(&H)"),
    MenuItem(ID_HELP, "Quillary ヘルプ(&H)\tF1"),
    MenuItem(ID_README, "初めにお読みください(&R)"),
    MenuSeparator(),
    MenuItem(ID_HOME_PAGE, "Veltrasoftホームページ(&W)"),
    MenuItem(ID_ONLINE_SUPPORT, "オンラインサポート(&S)"),
    MenuSeparator(),
    MenuItem(ID_UPDATE_CHECK, "自動アップデート(&U)..."),
    MenuSeparator(),
    MenuItem(ID_APP_ABOUT, "バージョン情報(&A)..."),
    End(),
};

// While the recognition engine works: the titles only, all greyed.
constexpr MenuEntry kMenu141[] = {
    MenuItem(ID_BUSY_MENU_ITEM, "ファイル(&F)", kGrayed),
    MenuItem(ID_BUSY_MENU_ITEM, "編集(&E)", kGrayed),
    MenuItem(ID_BUSY_MENU_ITEM, "表示(&V)", kGrayed),
    MenuItem(ID_BUSY_MENU_ITEM, "ツール(&T)", kGrayed),
    MenuItem(ID_BUSY_MENU_ITEM, "ヘルプ(&H)", kGrayed),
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
    MenuItem(32916, "左綴じ(&H)", kCheckable),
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

// Each Popup needs its own End, the nested ones too; one too few or too many moves the entries
// after it to another level. Positions count separators: 14 items and 6 separators stand before
// the first history entry, which puts it at 20, so an entry added above it shifts the history and
// the frame's positions must follow. The busy menu has plain items in place of popups and
// therefore no End. IDR_MAINFRAME and IDR_ACCEL_VIEWER each name both a menu and a key table; the
// two kinds are listed apart.
constexpr Menu kMenus[] = {
    {frame::IDR_MAINFRAME, kMenu128}, {frame::IDR_ACCEL_VIEWER, kMenu137}, {frame::IDR_BUSYMENU, kMenu141}};

// ---- key tables ----

constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
// FVIRTKEY makes the key a virtual-key code, so 'C' means the C key whatever the letter case, and
// the modifier flags count only together with it. All three modifiers must be held down for a
// match; Ctrl+C alone does not match and goes on to the edit.
constexpr BYTE kCtrlShiftAlt = FVIRTKEY | FCONTROL | FSHIFT | FALT;

// 0x70 is VK_F1, listed without a modifier. These rows make the keys work; the key names after the
// tab in kMenu128 are only text, so a key changed here must be changed there too. For example, 'N'
// with kCtrl sends ID_NEW_FOLDER, whose menu text shows Ctrl+N. This table must not be active
// while a text edit has the focus, or Ctrl+C would send ID_COPY instead of reaching the edit.
constexpr Accel kAccel128[] = {
    {kCtrl, 'P', ID_FILE_PRINT}, {kCtrl, 'C', ID_COPY},
    {kCtrl, 'V', ID_PASTE},      {FVIRTKEY, 0x70, ID_HELP},
    {kCtrl, 'N', ID_NEW_FOLDER}, {kCtrl, 'O', ID_OPEN},
    {kCtrl, 'F', ID_SEARCH},     {kCtrl, 'A', ID_EDIT_SELECT_ALL},
};
// While an in-place text edit has the focus: only keys no edit uses.
constexpr Accel kAccelEdit[] = {
    {kCtrlShiftAlt, 'C', ID_TEXT_EDIT_COPY},
    {kCtrlShiftAlt, 'V', ID_TEXT_EDIT_PASTE},
};
// Ctrl with A, C, P or V is tied to the viewer's own commands here, so the frame has to change
// tables along with the view. Ctrl+Z sends a single command for undo and redo, and IDS_VIEWER_UNDO
// and IDS_VIEWER_REDO accordingly both show Ctrl+Z. kMenu137 writes plain numbers where this table
// uses names; they have to agree, or a key and its menu item would do different things.
constexpr Accel kAccel137[] = {
    {kCtrl, 'A', ID_VIEWER_SELECT_ALL}, {kCtrl, 'C', ID_VIEWER_COPY},
    {kCtrl, 'P', ID_VIEWER_PRINT},      {kCtrl, 'V', ID_VIEWER_PASTE},
    {FVIRTKEY, 0x70, ID_VIEWER_HELP},   {kCtrl, 'X', ID_VIEWER_CUT},
    {kCtrl, 'Z', ID_VIEWER_UNDO},
};
// kAccelEdit is listed twice, once as the partner of the main table and once as that of the
// viewer's, so a row added to it takes effect in both places. Changing to the partner during an
// in-place edit leaves Ctrl+A, Ctrl+C and Ctrl+V to the edit itself.
constexpr AcceleratorTable kAccelerators[] = {{frame::IDR_MAINFRAME, kAccel128},
                                              {frame::IDR_ACCEL_BROWSE_EDIT, kAccelEdit},
                                              {frame::IDR_ACCEL_VIEWER, kAccel137},
                                              {frame::IDR_ACCEL_VIEWER_EDIT, kAccelEdit}};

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
    {frame::IDS_NO_MAIL_PROGRAM,
     "メールを送信するプログラムが設定されていません。\n"
     "デスクトップの設定で、既定のメールアプリケーションを選んでください。"},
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
    {ID_SCAN, "スキャナから画像を読み込みます。\nスキャン"},
    {ID_SEARCH, "文書を検索します。\n検索"},
    {ID_ROTATE_RIGHT, "選択した画像を右に９０度回転します。\n回転"},
    {ID_STACK, "選択した文書をスタックにまとめます。\nスタック"},
    {ID_UNSTACK_ALL_PAGES, "スタックの全頁を解除します。\n全解除"},
    {ID_UNSTACK_ONE_PAGE, "スタックから１頁を解除します。\n１頁解除"},
    {ID_ARRANGE_EVENLY, "サムネイルを等間隔に整列します。\n整列"},
    {ID_ADD_MEMO, "メモを追加します。\nメモを追加"},
    {ID_USE_WEB_SERVER, "Webサーバーを使用します。\nWebサーバーを使用"},
    {ID_VIEWER_BACK, "ブラウザに戻ります。\n戻る"},
    {ID_VIEWER_SHOW_IMAGE, "画像を表示します。\n画像"},
    {ID_VIEWER_SHOW_TEXT, "テキストを表示します。\nテキスト"},
    {ID_VIEWER_SHOW_TILED, "画像とテキストを並べて表示します。\nタイル"},
    {ID_VIEWER_THUMBNAILS, "サムネイルを表示します。\nサムネイル表示"},
    {ID_VIEWER_PAGE_OCR, "頁全体の文字を認識します。\n全体OCR"},
    {ID_VIEWER_READ_MODE, "閲覧表示にします。\n閲覧"},
    {ID_VIEWER_EDIT_MODE, "編集表示にします。\n編集"},
    {ID_VIEWER_SPREAD_MODE, "見開き表示にします。\n見開き"},
    {ID_SPREAD_BIND_LEFT, "左綴じにします。\n左綴じ"},
    {ID_SPREAD_BIND_RIGHT, "右綴じにします。\n右綴じ"},
    {ID_SPREAD_TURN_LEFT, "左ページをめくります。\n左ページをめくる"},
    {ID_SPREAD_TURN_RIGHT, "右ページをめくります。\n右ページをめくる"},
    {ID_IMAGE_DRAG, "画像データの表示位置を移動します。\nドラッグ"},
    {ID_IMAGE_ZOOM, "画像を拡大・縮小します。\nズーム"},
    {ID_IMAGE_FIT_WINDOW, "画像をウィンドウにあわせます。\nウィンドウにあわせる"},
    {ID_IMAGE_FIT_WIDTH, "画像を幅にあわせます。\n幅にあわせる"},
    {ID_IMAGE_FIT_HEIGHT, "画像を高さにあわせます。\n高さにあわせる"},
    {ID_IMAGE_TRIM, "画像をトリミングします。\nトリミング"},
    {ID_IMAGE_ROTATE, "画像を回転します。\n回転"},
    {ID_IMAGE_RESOLUTION, "画像の解像度を変更します。\n解像度"},
    {ID_IMAGE_INVERT, "領域を白黒反転します。\n白黒反転"},
    {ID_IMAGE_FILL_WHITE, "領域を白で塗りつぶします。\n白塗り"},
    {ID_IMAGE_FILL_BLACK, "領域を黒で塗りつぶします。\n黒塗り"},
    {ID_IMAGE_DESPECKLE, "ノイズを除去します。\nノイズ除去"},
    {ID_IMAGE_CORRECT, "画像を補正します。\n画像補正"},
    {ID_IMAGE_RED_EYE, "赤目を補正します。\n赤目補正"},
    {ID_ANN_SELECT, "アノテーションを選択します。\n選択"},
    {ID_ANN_TEXT, "テキストボックスを追加します。\nテキスト"},
    {ID_ANN_HIGHLIGHTER, "蛍光ペンを追加します。\n蛍光ペン"},
    {ID_ANN_REDACT, "墨消しを追加します。\n墨消し"},
    {ID_ANN_ARROW, "矢印を追加します。\n矢印"},
    {ID_ANN_URL, "URLを追加します。\nURL"},
    {ID_LAUNCH_BUTTON_FIRST, "アプリケーションを起動します。"},
};

// ---- pictures ----

constexpr Image kImages[] = {
    {208, ImageKind::Icon, "frame_icon_208.png"},  // launch entry
    {209, ImageKind::Icon, "frame_icon_209.png"},  // launch entry
    {210, ImageKind::Icon, "frame_icon_210.png"},  // launch entry
    {211, ImageKind::Icon, "frame_icon_211.png"},  // launch entry
    {212, ImageKind::Icon, "frame_icon_212.png"},  // launch entry
    {213, ImageKind::Icon, "frame_icon_213.png"},  // launch entry
    {214, ImageKind::Icon, "frame_icon_214.png"},  // launch entry
    {215, ImageKind::Icon, "frame_icon_215.png"},  // launch entry
    {636, ImageKind::Icon, "frame_icon_636.png"},  // launch entry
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
    {ID_SCAN, 0, "スキャン"},
    {0, 0, ""},
    {ID_SEARCH, 1, "検索"},
    {0, 0, ""},
    {ID_ROTATE_RIGHT, 2, "回転"},
    {0, 0, ""},
    {ID_STACK, 3, "スタック"},
    {ID_UNSTACK_ALL_PAGES, 4, "全解除"},
    {ID_UNSTACK_ONE_PAGE, 5, "１頁解除"},
    {0, 0, ""},
    {ID_ARRANGE_EVENLY, 6, "整列"},
    {ID_ADD_MEMO, 7, "メモ"},
    {ID_USE_WEB_SERVER, 8, "Webサーバー"},
};
// A row gives a command, a picture number and a label; command 0 makes it a separator. Picture 0
// is a real picture, so the command is the only sure mark of a separator. Separators use up no
// picture: ID_VIEWER_THUMBNAILS is row 6, counted from 0, but has picture 4. Take the number from
// the row, not from the row's position.
constexpr ToolButton kViewerBar[] = {
    {ID_VIEWER_BACK, 0, "戻る"},
    {0, 0, ""},
    {ID_VIEWER_SHOW_IMAGE, 1, "画像"},
    {ID_VIEWER_SHOW_TEXT, 2, "テキスト"},
    {ID_VIEWER_SHOW_TILED, 3, "タイル"},
    {0, 0, ""},
    {ID_VIEWER_THUMBNAILS, 4, "サムネイル表示"},
    {0, 0, ""},
    {ID_VIEWER_PAGE_OCR, 5, "全体OCR"},
    {0, 0, ""},
    {ID_VIEWER_READ_MODE, 6, "閲覧"},
    {ID_VIEWER_EDIT_MODE, 7, "編集"},
    {ID_VIEWER_SPREAD_MODE, 8, "見開き"},
};
// Picture numbers belong to the bar, not to the command: ID_VIEWER_THUMBNAILS has 4 in kViewerBar
// and 5 here, since each bar has a bitmap of its own in kImages, and a second one for the disabled
// state. A picture inserted into one bitmap renumbers the rows after it and has to go into the
// disabled one too. The back and mode commands have the same numbers in both bars, so a mix-up
// would not show on them.
constexpr ToolButton kSpreadBar[] = {
    {ID_VIEWER_BACK, 0, "戻る"},
    {0, 0, ""},
    {ID_SPREAD_BIND_LEFT, 1, "左綴じ"},
    {ID_SPREAD_BIND_RIGHT, 2, "右綴じ"},
    {ID_SPREAD_TURN_LEFT, 3, "左頁をめくる"},
    {ID_SPREAD_TURN_RIGHT, 4, "右頁をめくる"},
    {0, 0, ""},
    {ID_VIEWER_THUMBNAILS, 5, "サムネイル表示"},
    {0, 0, ""},
    {ID_VIEWER_READ_MODE, 6, "閲覧"},
    {ID_VIEWER_EDIT_MODE, 7, "編集"},
    {ID_VIEWER_SPREAD_MODE, 8, "見開き"},
};
// Six rows but five pictures: the fit commands begin at row 3 with picture 2, because the
// separator takes none. The tips for these commands are in kStrings under the same ids.
constexpr ToolButton kImageBar[] = {
    {ID_IMAGE_DRAG, 0, ""},       {ID_IMAGE_ZOOM, 1, ""},      {0, 0, ""},
    {ID_IMAGE_FIT_WINDOW, 2, ""}, {ID_IMAGE_FIT_WIDTH, 3, ""}, {ID_IMAGE_FIT_HEIGHT, 4, ""},
};
// Two separators split the pictures 0 to 8 into groups of three. The picture number therefore
// falls one behind the row in the second group and two behind in the third: ID_IMAGE_DESPECKLE is
// row 8 with picture 6.
constexpr ToolButton kEditBar[] = {
    {ID_IMAGE_TRIM, 0, ""},       {ID_IMAGE_ROTATE, 1, ""},
    {ID_IMAGE_RESOLUTION, 2, ""}, {0, 0, ""},
    {ID_IMAGE_INVERT, 3, ""},     {ID_IMAGE_FILL_WHITE, 4, ""},
    {ID_IMAGE_FILL_BLACK, 5, ""}, {0, 0, ""},
    {ID_IMAGE_DESPECKLE, 6, ""},  {ID_IMAGE_CORRECT, 7, ""},
    {ID_IMAGE_RED_EYE, 8, ""},
};
// The separator sets selecting apart from the commands that add something. A further annotation at
// the end would take picture 6, and needs that picture in both annotation bitmaps and a text in
// kStrings.
constexpr ToolButton kAnnBar[] = {
    {ID_ANN_SELECT, 0, ""}, {0, 0, ""},
    {ID_ANN_TEXT, 1, ""},   {ID_ANN_HIGHLIGHTER, 2, ""},
    {ID_ANN_REDACT, 3, ""}, {ID_ANN_ARROW, 4, ""},
    {ID_ANN_URL, 5, ""},
};
// Ties each bar id to its rows; FindToolBarButtons knows only the bars listed here. The
// application bar has a bitmap, IDB_APP_BAR, but no row, so its buttons cannot come from this
// table.
constexpr frame::ToolBarButtons kToolBars[] = {
    {frame::IDR_MAIN_BAR, kMainBar},     {frame::IDR_VIEWER_BAR, kViewerBar},
    {frame::IDR_SPREAD_BAR, kSpreadBar}, {frame::IDR_IMAGE_BAR, kImageBar},
    {frame::IDR_EDIT_BAR, kEditBar},     {frame::IDR_ANN_BAR, kAnnBar},
};

}  // namespace

// Returns a view of a constant table that lasts as long as the program, so the caller neither
// frees it nor can write through it. The length counts separators as well: the main bar gives 13
// rows, of which 4 are separators and 9 are buttons with pictures 0 to 8. Code that needs the
// number of buttons or pictures has to skip the rows with command 0.
std::span<const frame::ToolButton> frame::FindToolBarButtons(UINT id) {
  for (const auto& bar : kToolBars) {
    // Walks the table in order and stops at the first match, so a bar id listed twice would hide
    // its second row.
    if (bar.id == id) return bar.buttons;
  }
  // An id that is not in the table is no error: the span is empty, a loop over it does nothing,
  // and its first element must not be read.
  return {};
}

// Works like DialogResources: the module is constructed once, on the first call, and the reference
// stays valid until the program ends. The tables behind it are constants, so what changes while
// the program runs, such as the history entries, has to be changed in the loaded menu and not
// here.
const platform::ui::res::Module& FrameResources() {
  // Same order of values as in DialogResources; here the key tables are filled and the empty
  // braces stand for the dialogs. Some of the strings depend on other tables: IDS_MENU_TITLE_FIRST
  // + 0 to + 4 repeat the five top titles of kMenu128 in order, as the busy menu does, so a
  // renamed or moved menu has to be changed in all three. IDS_ITEM_COUNT holds one %d and so needs
  // exactly one int when it is formatted.
  static const platform::ui::res::Module module{
      "quillary-frame", kMenus, kAccelerators, kStrings, {}, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
