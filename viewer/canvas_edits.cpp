// The canvas's editing commands: the region tools after the band, and the
// whole-image commands, each saving the undo image first.
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/main_frame.h"
#include "output/ocr_session.h"
#include "output/ui/dlg_ocr_param.h"
#include "output/ui/dlg_resolution.h"
#include "output/ui/dlg_rotate.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/message_box.h"
#include "docfiles/annotation_turn.h"
#include "viewer/dlg_image_correction.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

// Builds the status line text for a running operation. RunRegionTool passes its tool value
// straight in as the operation for invert, the two fills and red-eye, so those tool constants and
// the case numbers here have to agree. A number without a case gives an empty text.
std::string CanvasOperationText(int operation, int percent) {
  const char* text = nullptr;
  switch (operation) {
    case 4:
      text = "画像の選択した範囲をコピー中です。(%d％)";
      break;
    case 7:
      text = "反転中です。(%d％)";
      break;
    case 8:
      text = "白く塗りつぶしています。(%d％)";
      break;
    case 9:
      text = "黒く塗りつぶしています。(%d％)";
      break;
    case 10:
      text = "画像の選択した範囲を赤目補正中です。(%d％)";
      break;
    case 11:
      text = "画像補正中です。(%d％)";
      break;
    case 30:
      text = "回転中です。(%d％)";
      break;
    case 31:
      text = "解像度を変更しています。(%d％)";
      break;
    case 32:
      text = "２値化しています。(%d％)";
      break;
    case 33:
      text = "グレースケール化しています。(%d％)";
      break;
    case 34:
      text = "傾き補正中です。(%d％)";
      break;
    case 35:
      text = "ノイズ除去中です。(%d％)";
      break;
    case 37:
      text = "画像をロード中です。(%d％)";
      break;
    default:
      return {};
  }
  char buffer[128];
  // The sign after %d in the texts is the full-width one, so it is printed as it stands and needs
  // no doubling. A text longer than the buffer would be cut, not overrun it.
  std::snprintf(buffer, sizeof buffer, text, percent);
  return buffer;
}

// Opens the bracket around a long operation. ClearOperation has to follow on every path, failures
// included, or the progress events stay on and the operation number stays set.
void CViewerImageWnd::SetOperation(int operation) {
  m_operation = operation;
  m_imageCtrl.SetProgressEvents(TRUE);
  Status(CanvasOperationText(operation, 0));
}

void CViewerImageWnd::ClearOperation() {
  m_operation = 0;
  m_imageCtrl.SetProgressEvents(FALSE);
  Status("");
}

bool CViewerImageWnd::Confirm(const char* text, const char* caption) {
  return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Clearing the flag makes one move give one message. It is called last, after the layout that
// follows a trim or a turn, so the picture is already up to date behind the box.
void CViewerImageWnd::TellIfMovedToCentre() {
  if (m_movedToCentre)
    MessageBox(nullptr, "アノテーションが画像領域の外に出ました。\n中央に移動します。",
               "アノテーション", MB_OK | MB_ICONINFORMATION);
  m_movedToCentre = false;
}

// Turns the dragged band into an image rectangle, sets it as the control's region and runs the
// current tool on it. Tools that break out of the switch share the clean-up at the end; trimming
// does its own and returns.
void CViewerImageWnd::RunRegionTool(const wxRect& band) {
  const wxPoint tl = WindowToImage(band.GetTopLeft());
  // GetRight and GetBottom name the last pixel inside the band, so one is added to get the edge
  // just past it. A band from x 10 with width 5 has right 14 and edge 15, which at zoom 1 keeps
  // the width at 5.
  const wxPoint br = WindowToImage(wxPoint(band.GetRight() + 1, band.GetBottom() + 1));
  const int left = std::max(0, tl.x), top = std::max(0, tl.y);
  // The size is measured from the clamped corner: a band from -5 to 20 in image pixels gives left
  // 0 and width 20. A band wholly off the page comes out below 1 and is dropped by the next test.
  const int width = std::min(br.x, static_cast<int>(m_imageCtrl.GetImageWidth())) - left;
  const int height = std::min(br.y, static_cast<int>(m_imageCtrl.GetImageHeight())) - top;
  if (width < 1 || height < 1) return;
  m_imageCtrl.SetRectRegion(static_cast<float>(left), static_cast<float>(top),
                            static_cast<float>(width), static_cast<float>(height), 0);
  m_imageCtrl.SetRegionMarkingStyle(2);
  m_imageCtrl.SetRegionMarking(1);
  switch (m_tool) {
    case ToolOcrRegion:
      RecogniseRegion(left, top, width, height);
      break;
    case ToolCopyRegion:
      if (Confirm("選択された領域を本当にコピーしますか？", "コピー")) {
        wxBusyCursor wait;
        SetOperation(4);
        CopyRegionToClipboard(m_imageCtrl);
        ClearOperation();
      }
      break;
    case ToolInvertRegion:
    case ToolWhiteFill:
    case ToolBlackFill:
    case ToolRedEye: {
      // The rows follow the order of the index computed below; red-eye is the last row because it
      // is what remains when the other three tools do not match.
      static const char* const questions[][2] = {
          {"選択された領域を本当に反転しますか？", "反転"},
          {"選択された領域を本当に\n白く塗りつぶしますか？", "白塗りつぶし"},
          {"選択された領域を本当に\n黒く塗りつぶしますか？", "黒塗りつぶし"},
          {"選択された領域を本当に赤目処理しますか？", "赤目処理"}};
      const int index = m_tool == ToolInvertRegion ? 0
                        : m_tool == ToolWhiteFill  ? 1
                        : m_tool == ToolBlackFill  ? 2
                                                   : 3;
      // The read-only test comes first, so no question is asked about an edit that cannot happen.
      // Leaving by break still releases the region.
      if (m_readOnlyImage || !Confirm(questions[index][0], questions[index][1])) break;
      SetOperation(m_tool);
      // The undo image has to be taken before the pixels change. Edits that also rewrite
      // annotation coordinates (trim, resolution, rotation) pass 1, the others in these commands
      // pass 0.
      SaveUndo(0);
      // CorrectRedEye is given the rectangle and reports success as a bool. Invert and Fill get no
      // coordinates, so they depend on the region set above, and they return 0 for success.
      bool done;
      if (m_tool == ToolRedEye)
        done = CorrectRedEye(m_imageCtrl, left, top, width, height);
      else
        done = (m_tool == ToolInvertRegion ? m_imageCtrl.Invert()
                : m_tool == ToolWhiteFill  ? m_imageCtrl.Fill(0xFFFFFF)
                                           : m_imageCtrl.Fill(0x000000)) == 0;
      ClearOperation();
      if (done) ImageChangedByEdit();
      break;
    }
    case ToolTrim: {
      if (m_readOnlyImage) break;
      // The limit is on the size as shown, not on image pixels: at zoom 0.5 a side of 64 pixels
      // shows as 32 and is refused, while 66 passes.
      if (width * m_zoom <= 32 || height * m_zoom <= 32) {
        MessageBox(nullptr, "トリミングする画像サイズが小さすぎます。\nやり直してください。",
                   "トリミング", MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      Status("");
      CLead region;
      region.SetBitmap(m_imageCtrl.GetRegionBitmap());
      bool ok;
      {
        CDlgTrimming dialog(this, region);
        ok = dialog.ShowModal() == wxID_OK;
      }
      // The region is only needed for the dialog's picture; TrimToRect gets the rectangle as
      // numbers.
      m_imageCtrl.FreeRegion();
      if (ok) {
        SaveUndo(1);
        for (CAnnotationWnd* a : m_annotations) {
          a->m_left -= left;
          a->m_right -= left;
          a->m_top -= top;
          a->m_bottom -= top;
        }
        if (TrimToRect(m_imageCtrl, left, top, width, height)) {
          // Keeps an earlier true, so trimming a page without annotations does not lose an unsaved
          // change.
          m_annotationsChanged = m_annotations.size() > 0 || m_annotationsChanged;
          ImageChangedByEdit();
          LayoutImage(m_zoom, false, 0, 0);
        }
      }
      m_imageCtrl.FreeRegion();
      m_imageCtrl.SetRegionMarking(0);
      SetTool(m_lastViewTool);
      if (ok) TellIfMovedToCentre();
      return;
    }
    default:
      break;
  }
  m_imageCtrl.FreeRegion();
  m_imageCtrl.SetRegionMarking(0);
}

// Writes the region to a file, lets the user choose the settings in the OCR dialog, stores them
// for next time and hands the text to onRegionText. Each preparing step runs only if the one
// before succeeded, and a failure skips the dialog.
void CViewerImageWnd::RecogniseRegion(int left, int top, int width, int height) {
  if (m_documentReadOnly || m_workFolder.empty()) return;
  Status("画像を処理しています");
  // The region goes to the recogniser as a 1-bit BMP in the private work
  // folder, which is deleted again whatever the outcome.
  const std::string path = m_workFolder + "\\RegionOcr.bmp";
  CLead region;
  region.SetBitmap(m_imageCtrl.GetBitmap());
  bool ready = region.Trim(static_cast<float>(left), static_cast<float>(top),
                           static_cast<float>(width), static_cast<float>(height)) == 0;
  if (ready && region.GetBitsPerPixel() != 1) ready = ToBlackAndWhite(region);
  if (ready) ready = region.SaveImageFile(path.c_str(), 6, 1, 0, 0) == 0;
  if (ready) {
    // Without a profile hook this is null; the output target then starts at 0 and is not written
    // back.
    CProfile* profile =
        TheOcrSession().Hooks().profile ? TheOcrSession().Hooks().profile() : nullptr;
    const OcrParams last = ReadOcrParams(profile);
    OcrParamBlock block;
    block.language = last.language;
    block.halfWidth = last.halfWidth;
    block.form = last.form;
    block.layout = last.layout;
    block.insertCrMode = last.insertCrMode;
    block.blankMode = last.blankMode;
    block.charAttr = last.charAttr;
    block.outputTo = profile ? profile->GetProfileInt("Browser", "OcrParamOutputTo", 0) : 0;
    OcrPreferenceValues preferences;
    if (CMainFrame* frame = GetMainFrame()) {
      preferences.language = frame->Settings().OCRLanguage;
      preferences.stringType = frame->Settings().OCRStringType;
      preferences.mode = frame->Settings().OCRMode;
    }
    Status("OCR起動中");
    // The dialog reads the file by its path and lives inside this block, so it is gone before the
    // file is deleted below.
    CDlgOcrParam dialog(this);
    dialog.SetParams(block, preferences);
    dialog.m_resolution = m_imageCtrl.GetXResolution();
    dialog.m_imagePath = path;
    if (dialog.DoModal() == IDOK) {
      dialog.GetParams(block);
      // Starting from the values read earlier keeps those fields of OcrParams that the dialog does
      // not edit.
      OcrParams kept = last;
      kept.language = block.language;
      kept.halfWidth = block.halfWidth;
      kept.form = block.form;
      kept.layout = block.layout;
      kept.insertCrMode = block.insertCrMode;
      kept.blankMode = block.blankMode;
      kept.charAttr = block.charAttr;
      WriteOcrParams(profile, kept);
      if (profile) profile->WriteProfileInt("Browser", "OcrParamOutputTo", block.outputTo);
      if (onRegionText) onRegionText(dialog.m_text, block.outputTo);
    }
  }
  Status("");
  DeleteFile(path.c_str());
  Refresh(false);
}

// Resamples the page so that its physical size stays the same: 1000 pixels at 200 dpi become 1500
// at 300. An unchanged or non-positive resolution returns false without touching anything.
bool CViewerImageWnd::ChangeResolution(int dpi) {
  const int old = m_imageCtrl.GetXResolution();
  if (dpi <= 0 || old <= 0 || dpi == old || m_readOnlyImage) return false;
  const long long width = static_cast<long long>(m_imageCtrl.GetImageWidth()) * dpi / old;
  const long long height = static_cast<long long>(m_imageCtrl.GetImageHeight()) * dpi / old;
  // Exactly 10000 is still accepted. The test stands before SaveUndo, so a refusal leaves the undo
  // image alone.
  if (width > 10000 || height > 10000) {
    MessageBox(nullptr, "画像サイズが大きすぎます。", "解像度変更", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  wxBusyCursor wait;
  SetOperation(31);
  SaveUndo(1);
  const bool done =
      ResizeImage(m_imageCtrl, static_cast<int>(width), static_cast<int>(height), false);
  if (done) {
    for (CAnnotationWnd* a : m_annotations) {
      // Multiplying before dividing matters with integers: 150 * 300 / 200 is 225, while 300 / 200
      // first would give 1 and leave the annotation where it was.
      a->m_left = a->m_left * dpi / old;
      a->m_top = a->m_top * dpi / old;
      a->m_right = a->m_right * dpi / old;
      a->m_bottom = a->m_bottom * dpi / old;
      a->m_imageDpi = dpi;
    }
    if (!m_annotations.empty()) m_annotationsChanged = true;
    m_imageCtrl.SetXResolution(static_cast<short>(dpi));
    m_imageCtrl.SetYResolution(static_cast<short>(dpi));
    ImageChangedByEdit();
  }
  ClearOperation();
  FitCommand(3048);
  return done;
}

// Turns the page by hundredths of a degree, so 9000 is a quarter turn, and then the annotations.
bool CViewerImageWnd::RotateBy(int hundredths) {
  if (m_readOnlyImage) return false;
  wxBusyCursor wait;
  SetOperation(30);
  SaveUndo(1);
  // The old size has to be read before RotateImage, since TurnAnnotation needs the page size from
  // both sides of the turn.
  const int oldWidth = static_cast<int>(m_imageCtrl.GetImageWidth());
  const int oldHeight = static_cast<int>(m_imageCtrl.GetImageHeight());
  const bool done = RotateImage(m_imageCtrl, hundredths);
  ClearOperation();
  if (!done) return false;
  // The annotations turn with the page.
  const int newWidth = static_cast<int>(m_imageCtrl.GetImageWidth());
  const int newHeight = static_cast<int>(m_imageCtrl.GetImageHeight());
  for (CAnnotationWnd* a : m_annotations) {
    // Only the rectangle and the option are copied back from the item; anything else
    // TurnAnnotation might change would be lost here.
    AnnotationItem item = a->ToItem();
    TurnAnnotation(item, hundredths, oldWidth, oldHeight, newWidth, newHeight);
    a->m_left = item.Left;
    a->m_top = item.Top;
    a->m_right = item.Right;
    a->m_bottom = item.Bottom;
    a->m_option = item.Option;
  }
  if (!m_annotations.empty()) m_annotationsChanged = true;
  ImageChangedByEdit();
  LayoutImage(m_zoom, false, 0, 0);
  TellIfMovedToCentre();
  return true;
}

// Straightens the page and returns 1, or 0 after telling the user that nothing was done. It does
// not look at m_readOnlyImage itself; RunEdit tests that before calling, and other callers have to
// as well. Annotations keep their coordinates.
int CViewerImageWnd::Deskew() {
  wxBusyCursor wait;
  SetOperation(34);
  SaveUndo(0);
  const bool done = DeskewImage(m_imageCtrl);
  ClearOperation();
  if (!done) {
    MessageBox(nullptr, "傾き自動補正が実行されませんでした。", "回転", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  ImageChangedByEdit();
  return 1;
}

// Same contract as Deskew: 1 or 0, with the read-only test left to the caller.
int CViewerImageWnd::Despeckle() {
  SetOperation(35);
  SaveUndo(0);
  const bool done = RemoveNoise(m_imageCtrl);
  ClearOperation();
  if (!done) {
    MessageBox(nullptr, "ノイズ除去が実行されませんでした。", "ノイズ除去",
               MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  ImageChangedByEdit();
  return 1;
}

bool CViewerImageWnd::RunImageCorrection() {
  CLead working;
  working.SetBitmap(m_imageCtrl.GetBitmap());
  ImageCorrectionValues values;
  {
    CDlgImageCorrection dialog(this, m_imageCtrl, working);
    if (dialog.ShowModal() != wxID_OK) return false;
    values = dialog.m_values;
  }
  wxBusyCursor wait;
  SetOperation(11);
  SaveUndo(0);
  // The working image already holds any automatic levels from the dialog, but the slider values
  // were only tried on the reduced preview, so they are applied here once at full size.
  ApplyCorrection(working, values);
  m_imageCtrl.SetBitmap(working.GetBitmap());
  ClearOperation();
  ImageChangedByEdit();
  return true;
}

// Entry point for the whole-image commands. Some have two numbers for the same action, and an
// unknown number does nothing.
void CViewerImageWnd::RunEdit(int command) {
  if (m_readOnlyImage) return;
  switch (command) {
    case 3021:
    case 3054: {
      // Width plus height bounds either side of the turned page at any angle. A page of 2480 by
      // 3508 gives 29940 at zoom 5 and passes, but 32934 at 5.5 and is refused.
      const double sum = (m_imageCtrl.GetImageWidth() + m_imageCtrl.GetImageHeight()) * m_zoom;
      if (sum >= 32768) {
        MessageBox(nullptr,
                   "倍率が大きすぎて回転処理が行えません。\n倍率を下げて回転処理を行ってください。",
                   "回転", MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      CDlgRotate dialog(this);
      if (dialog.DoModal() != IDOK) return;
      // Choosing deskew in the dialog overrides the angle entered there.
      if (dialog.m_deskew) {
        Deskew();
        return;
      }
      // The dialog gives degrees clockwise; the rotation takes hundredths.
      const int hundredths = static_cast<int>(std::lround(dialog.m_angle * 100.0f));
      // Zero and whole turns would change nothing, so they are skipped before an undo image is
      // taken.
      if (hundredths % 36000 != 0) RotateBy(hundredths);
      return;
    }
    case 3016:
    case 3052: {
      CDlgResolution dialog(this);
      dialog.m_current = m_imageCtrl.GetXResolution();
      if (dialog.DoModal() != IDOK) return;
      ChangeResolution(dialog.m_new);
      return;
    }
    case 3055:
      if (!Confirm("白黒2値に変換しますか？", "白黒2値化")) return;
      SetOperation(32);
      SaveUndo(0);
      // The page is marked as changed only when the conversion succeeded; the operation is cleared
      // either way.
      if (ToBlackAndWhite(m_imageCtrl)) ImageChangedByEdit();
      ClearOperation();
      LayoutImage(m_zoom, false, 0, 0);
      return;
    case 3056:
      if (!Confirm("グレースケールに変換しますか？", "グレースケール化")) return;
      SetOperation(33);
      SaveUndo(0);
      if (ToGreyscale(m_imageCtrl)) ImageChangedByEdit();
      ClearOperation();
      return;
    case 3062:
      Despeckle();
      return;
    case 3064:
      RunImageCorrection();
      return;
    default:
      return;
  }
}
