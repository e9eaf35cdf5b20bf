// The viewer's image canvas: the page at a zoom, panning and zooming, the
// mouse tools with their rubber band, the page's annotations (drawn and
// hit-tested by the canvas itself), the editing commands and one level of
// undo kept as a file in the private work folder.
#pragma once

#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "docfiles/imaging_ctrl.h"
#include "platform/ui/drag.h"
#include "viewer/annotation_wnd.h"
#include "viewer/page_read_ahead.h"

enum CanvasTool : int {
  ToolDrag = 1,
  ToolZoom = 3,
  ToolCopyRegion = 4,
  ToolOcrRegion = 5,
  ToolTrim = 6,
  ToolInvertRegion = 7,
  ToolWhiteFill = 8,
  ToolBlackFill = 9,
  ToolRedEye = 10,
  ToolSelectAnnotation = 20,
  ToolTextBox = 21,
  ToolHighlight = 22,
  ToolRedaction = 23,
  ToolArrow = 24,
  ToolUrl = 25,
};

// The zoom steps shared with the preview pane: position 1 to 60 to a
// percentage (5 % outside 2 to 60).
int ZoomStepPercent(int position);
// The zoom one step in or out from `zoom`, clamped to 0.05 to 8.0.
double NextZoomStep(double zoom, bool in);
// The zoom of fit command `id` (3048 the whole page, 3012/3049 its width,
// 3013/3050 its height) for a page of `pageWidth` x `pageHeight` in a client
// area of `client`, with scroll bars `hbar` high and `vbar` wide.
double FitZoom(int id, const wxSize& client, double hbar, double vbar, double pageWidth,
               double pageHeight);
// The zoom below which a 1-bit page of `dpi` is shown as a grey reduction.
double GreyThresholdForDpi(int dpi);
// The status text of a running editing operation at `percent` (empty for
// codes without one).
std::string CanvasOperationText(int operation, int percent);

class CViewerImageWnd : public wxWindow {
 public:
  CViewerImageWnd(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CViewerImageWnd() override;

  // The working page image and the 1-bit display control. Pages are loaded
  // into the image control; the canvas draws from it.
  CImagingCtrl& GetImageCtrl() { return m_imageCtrl; }
  CImagingCtrl& GetDisplayCtrl() { return m_displayCtrl; }
  CImagingCtrl& GetVisibleCtrl() {
    return m_imageCtrl.GetBitsPerPixel() == 1 ? m_displayCtrl : m_imageCtrl;
  }
  bool HasImage() const { return m_imageCtrl.GetBitmap() != 0; }

  // After a page was loaded: forgets the gesture, the flags and the undo
  // image, and fits the page to the window.
  void ResetUndo();
  void ShowImage() { FitCommand(3048); }
  // What makes the view of a page shown by ShowImage in the window as it is
  // now, away from the window's thread (empty in browse view). The view is
  // handed back with AdoptFittedView once the page is shown; it is used
  // only when the page and its zoom are still the ones it was made for.
  FittedViewMaker MakeFittedViewMaker();
  void AdoptFittedView(CFittedView&& fitted);
  void ClearImage();

  void SetTool(int tool);
  int GetTool() const { return m_tool; }
  int GetLastViewTool() const { return m_lastViewTool; }
  double GetZoom() const { return m_zoom; }
  // Black-and-white pages shown reduced in grey (command 3051), here and in
  // the preview pane of browse view.
  bool IsGreyView() const { return m_greyView; }
  void SetGreyView(bool grey) {
    m_greyView = grey;
    Refresh(false);
  }

  // The viewer's commands 3010-3073 and the edit commands 3038-3045.
  void OnImageCommand(int id);
  void OnEditCommand(int id);
  // Enabled state and check mark of a command.
  bool IsImageCommandEnabled(int id, bool* checked = nullptr);
  bool IsEditCommandEnabled(int id);

  // The page's annotations: the viewer fills the list and asks for their
  // windows; the canvas appends what the user draws.
  std::vector<CAnnotationWnd*>& GetAnnotations() { return m_annotations; }
  void CreateAnnotationWindows();
  void DestroyAnnotationWindows();
  void ShowAnnotationWindows();
  void HideAnnotationWindows();
  void AttachAnnotationWindows();
  // The lines of the annotations not deleted, in list order.
  std::vector<std::string> AnnotationLines() const;

  void SetAnnotationRectFromWindow(CAnnotationWnd* annotation, const wxRect& window);
  bool MoveAnnotationBy(CAnnotationWnd* annotation, int dx, int dy);
  wxRect AnnotationWindowRect(const CAnnotationWnd* annotation) const;
  CAnnotationWnd* AnnotationAt(const wxPoint& window);
  CAnnotationWnd* GetSelectedAnnotation() const { return m_selected; }
  void SelectAnnotation(CAnnotationWnd* annotation);
  void DeleteAnnotation(CAnnotationWnd* annotation);
  void BeginAnnotationEdit(CAnnotationWnd* annotation);
  void EndAnnotationEdit();
  bool IsEditingAnnotation() const { return m_editing != nullptr; }
  wxTextCtrl* GetAnnotationEdit() { return m_edit; }
  // A double click on a link: opens it when it is safe (see
  // ResolveAnnotationLink), else tells the user.
  bool OpenAnnotationLink(CAnnotationWnd* annotation);
  void SetDocumentFolder(const std::string& folder) { m_documentFolder = folder; }
  // Receives the text recognised in a region with the OCR region tool and
  // where the user wants it (0 attached text, 1 comment, 2 the title).
  std::function<void(const std::string& text, int outputTo)> onRegionText;
  // Runs a context-menu command of an annotation (3080-3127, 32871).
  void OnAnnotationCommand(CAnnotationWnd* annotation, int id);

  // The whole-image edits the dialogs of the viewer ask for.
  // The resolution to `dpi`, the page resampled and the annotations with it.
  bool ChangeResolution(int dpi);
  // Clockwise by hundredths of a degree, the page enlarged to hold it.
  bool RotateBy(int hundredths);
  int Deskew();     // 1 when straightened
  int Despeckle();  // 1 when cleaned
  bool RunImageCorrection();
  void SetOperation(int operation);
  void ClearOperation();
  int GetOperation() const { return m_operation; }

  // Undo: the image before the last edit, in the work folder.
  void SaveUndo(int kind);
  void SwapUndo();
  int GetUndoState() const { return m_undoState; }
  const std::string& GetUndoPath() const { return m_undoPath; }
  void SetWorkFolder(const std::string& folder);

  // Layout and zoom.
  double LayoutImage(double zoom, bool keepPoint, int x, int y);
  void FitCommand(int id);
  bool ZoomStep(bool in, bool keepPoint, int x, int y);
  wxRect GetImageArea() const { return m_area; }
  wxPoint GetOrigin() const { return m_origin; }
  void SetOrigin(const wxPoint& origin);
  // Window point to image pixel and back.
  wxPoint WindowToImage(const wxPoint& window) const;
  wxPoint ImageToWindow(const wxPoint& image) const;

  // The mouse gestures, in window coordinates (also what the mouse events
  // call).
  void MouseDown(int button, const wxPoint& p);
  void MouseMove(const wxPoint& p);
  void MouseUp(int button, const wxPoint& p);
  void CancelGesture();
  void DoubleClick(const wxPoint& p);
  void KeyDown(int key);

  // The last status text (also shown in the main frame's message pane).
  const std::string& GetStatusText() const { return m_status; }
  // The canvas picture as drawn (for tests and the benchmark).
  wxBitmap RenderForTest();

  bool m_readOnlyImage = false;     // the page image may not change
  bool m_documentReadOnly = false;  // neither may the annotations
  bool m_imageModified = false;
  bool m_annotationsChanged = false;
  bool m_greyView = true;
  bool m_browseView = false;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void UpdateScrollBars();
  void UpdateCursor(const wxPoint& p);
  void BandAutoScroll();
  void OnEditKillFocus(wxFocusEvent& event);
  void OnEditText(wxCommandEvent& event);
  void ShowContextMenu(CAnnotationWnd* annotation, const wxPoint& p);
  void ShowImagePopup(const wxPoint& p);
  void FitLinkToText(CAnnotationWnd* annotation);
  bool ChooseAnnotationFont(CAnnotationWnd* annotation);
  void Status(const std::string& text);
  void RunRegionTool(const wxRect& band);
  void RecogniseRegion(int left, int top, int width, int height);
  void CreateAnnotationFromBand(const wxPoint& start, const wxPoint& end);
  void PlaceIntoImage();
  void ImageChangedByEdit();
  void RunEdit(int command);
  bool Confirm(const char* text, const char* caption);
  void TellIfMovedToCentre();
  wxRect BandRect() const;
  wxImage RenderPicture(const wxSize& size);
  bool UsesFittedView(const wxSize& size);

  CImagingCtrl m_imageCtrl;
  CImagingCtrl m_displayCtrl;
  platform::imaging::CImage m_view;  // the picture of the window, kept between repaints
  std::uint64_t m_greyVersion = 0;   // the page version and zoom of the grey reduction
  double m_greyZoom = 0;
  // A colour page reduced whole for the zoom, while it is wholly in view.
  platform::imaging::CImage m_fitted;
  std::uint64_t m_fittedVersion = 0;
  double m_fittedZoom = 0;
  int m_tool = ToolDrag;
  int m_cursor = -1;
  int m_lastViewTool = ToolDrag;
  double m_zoom = 1.0;
  int m_fitPending = 0;  // a fit command waiting for the window's size
  double m_greyThreshold = 1.0;
  wxRect m_area;
  wxPoint m_origin{0, 0};
  int m_operation = 0;
  bool m_movedToCentre = false;
  int m_undoState = 0;
  int m_undoKind = 0;
  // Where the annotations stood before an edit that moved the page under
  // them (undo kind 1: a turn, a trim); undo puts them back with the page.
  struct AnnotationPlace {
    LONG left, top, right, bottom, option;
  };
  std::vector<AnnotationPlace> m_undoPlaces;
  std::string m_workFolder;
  std::string m_undoPath;
  std::string m_documentFolder;
  std::string m_status;

  std::vector<CAnnotationWnd*> m_annotations;
  int m_windowCount = 0;
  CAnnotationWnd* m_selected = nullptr;
  CAnnotationWnd* m_editing = nullptr;
  wxTextCtrl* m_edit = nullptr;
  bool m_annotationsHidden = false;

  // The gesture under way.
  static constexpr int kGestureNone = 0, kGesturePan = 1, kGestureBand = 2, kGestureAnnotation = 3;
  int m_gesture = kGestureNone;
  wxPoint m_pressPoint{-1, -1};
  wxPoint m_pressOrigin{0, 0};
  wxPoint m_bandEnd{-1, -1};
  int m_dragMode = 0;
  wxRect m_dragRect;
  bool m_dragStarted = false;
  wxTimer m_zoomTimer;  // 11: the zoom tool held down
  wxTimer m_bandTimer;  // 1: scrolling while a band is drawn
  int m_zoomButton = 0;
  int m_zoomTicks = 0;
  platform::ui::CDrag m_gestureDrag{[this] { CancelGesture(); }};

  wxDECLARE_EVENT_TABLE();
};
