// The in-place title editor: a one-line edit over a title that grows to the
// right with its text, ends on Enter, Escape, a click outside or the loss
// of focus, and tells its owner once with WM_TITLEEDIT_END. It changes no
// data itself; the owner compares the text with the one it started with.
#pragma once

#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "platform/win/wintypes.h"
#include "views/thumb_view_host.h"

class CAutoSizeEdit : public wxTextCtrl {
 public:
  CAutoSizeEdit() = default;
  ~CAutoSizeEdit() override;

  // Creates the edit over `rect` (parent client coordinates); `owner` gets
  // WM_TITLEEDIT_END (the parent when null).
  bool Create(wxWindow* parent, int id, const RECT& rect, wxWindow* owner, const wxFont& font,
              const std::string& text);
  // The same in a window of its own made in `parent` over `rect` and raised
  // above the parent's other child windows (the thumbnail view's items are
  // windows, which would cover an edit placed in the view itself). That
  // window grows with the edit, within the parent's client area; it goes
  // with the edit (TitleEditPtr).
  bool CreateInOwnWindow(wxWindow* parent, int id, const RECT& rect, wxWindow* owner,
                         const wxFont& font, const std::string& text);
  wxWindow* OwnWindow() const { return m_ownWindow; }

  void SetMinWidth(int width) { m_minWidth = width; }
  void ResetState() {
    m_done = false;
    m_minWidth = 0;
  }
  void FitToText();
  void EndEdit(int cancel);
  // Ends the edit at once: its owner has handled WM_TITLEEDIT_END (and
  // perhaps destroyed the edit) when this returns. An edit that already
  // ended and waits for its owner ends as it began to.
  void EndNow(int cancel);
  // The text as one line: CR and LF dropped, a double-byte character never
  // split (a lead byte keeps the byte after it, whatever it is).
  std::string GetSingleLineText() const;
  static std::string SingleLine(const std::string& cp932);

  std::string m_initialText;
  bool IsDone() const { return m_done; }
  int GetMinWidth() const { return m_minWidth; }
  // The font used to measure (the parent's measuring font when set).
  void SetMeasureFont(const wxFont& font) { m_measureFont = font; }

 private:
  void OnKeyDown(wxKeyEvent& event);
  void OnMouseDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnText(wxCommandEvent& event);

  bool m_done = false;
  int m_endCancel = 0;
  int m_minWidth = 0;
  HWND m_owner = nullptr;
  wxFont m_measureFont;
  wxWindow* m_ownWindow = nullptr;
};

// Deletes an edit and then the window of its own it lay in, if any.
struct CAutoSizeEditDeleter {
  void operator()(CAutoSizeEdit* edit) const;
};
using TitleEditPtr = std::unique_ptr<CAutoSizeEdit, CAutoSizeEditDeleter>;
