// The image canvas of the viewer: the shown page in one of two imaging
// controls (one for 1-bit pages, one for the others), fitted to the window,
// with the page's annotations, its modified marks and its read-only state.
// This is the part of the canvas the viewer window relies on; the editing
// tools, annotation drawing and undo live with the canvas's own work.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "docfiles/lead_ctrl.h"
#include "store/desktop_db.h"

// Fit to window.
constexpr int ID_VIEWER_FIT_WINDOW = 3048;
// The drag tool, the one a spread uses.
constexpr int ToolDrag = 0;

class CViewerImageWnd : public wxWindow {
 public:
  CViewerImageWnd();
  ~CViewerImageWnd() override;
  bool Create(wxWindow* parent, int id);

  // The control pages are loaded into (and that holds pages of more than
  // 1 bit per pixel), and the one 1-bit pages are shown in.
  CLead& GetImageControl() { return m_colour; }
  CLead& GetBinaryControl() { return m_binary; }
  // The control that shows the page.
  CLead& GetVisibleControl();
  bool HasImage() const { return m_colour.GetBitmap() != 0; }

  // Shows what GetImageControl() holds (in the 1-bit control when it has 1
  // bit per pixel) fitted to the window.
  void ShowImage();
  void FitToWindow();
  // Hides and empties both controls, remembering the greyscale display
  // flag in the profile.
  void ClearImage();

  void ResetUndo() { m_undoState = 0; }
  int GetUndoState() const { return m_undoState; }
  void SetTool(int tool) { m_tool = tool; }
  int GetTool() const { return m_tool; }
  bool IsGrayscaleView() const { return m_grayscale; }

  bool IsImageModified() const { return m_imageModified; }
  void SetImageModified(bool on) { m_imageModified = on; }
  bool IsAnnotationsModified() const { return m_annotationsModified; }
  void SetAnnotationsModified(bool on) { m_annotationsModified = on; }
  bool IsReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool on) { m_readOnly = on; }

  // The annotations of the shown page, in line order. Here they are drawn
  // by the canvas itself, not as child windows: an entry marked deleted is
  // left out when they are saved.
  struct Annotation {
    AnnotationItem item;
    bool deleted = false;
  };
  std::vector<Annotation>& Annotations() { return m_annotations; }
  void CreateAnnotationWindows();
  void DestroyAnnotationWindows();

 private:
  void OnSize(wxSizeEvent& event);
  void OnFitCommand(wxCommandEvent& event);

  CLead m_colour;
  CLead m_binary;
  bool m_showBinary = false;
  int m_undoState = 0;
  int m_tool = 1;
  bool m_grayscale = true;
  bool m_imageModified = false;
  bool m_annotationsModified = false;
  bool m_readOnly = false;
  std::vector<Annotation> m_annotations;
};

// Fits a control's picture into its window, centred and never enlarged.
void FitLeadToWindow(CLead& control);
