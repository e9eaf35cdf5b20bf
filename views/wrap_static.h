// Static texts that wrap Shift-JIS text between characters and centre each
// line (one drawing directly, one through a memory bitmap without flicker),
// and a static that shows one of nine pictures chosen by its owner.
#pragma once

#include <wx/dc.h>
#include <wx/imaglist.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

// How the two wrapping statics treat line breaks.
enum class WrapBreaks {
  Collapse,  // a second LF right after a break is skipped: no empty lines
  Buffered,  // a CR where a line wrapped is skipped, then one LF
};

// The lines `text` (CP932, cut at 309 bytes) wraps into at `width`: breaks
// fall between characters (never inside a double-byte one), at an LF, and a
// line takes at least one character.
std::vector<std::string> WrapLines(wxDC& dc, const std::string& text, int width, WrapBreaks breaks);

// Paints those lines centred, from the top; returns the y below the last.
int PaintWrappedText(wxDC& dc, const std::string& text, int width, WrapBreaks breaks);

class CWrapStatic : public wxControl {
 public:
  CWrapStatic(wxWindow* parent, wxWindowID id, const wxString& label = wxString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

 protected:
  virtual WrapBreaks Breaks() const { return WrapBreaks::Collapse; }
  void OnPaint(wxPaintEvent& event);
};

class CBufferedWrapStatic : public CWrapStatic {
 public:
  using CWrapStatic::CWrapStatic;

 protected:
  WrapBreaks Breaks() const override { return WrapBreaks::Buffered; }
};

class CImageStatic : public wxControl {
 public:
  CImageStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

  // Builds the list of bitmaps 11001 to 11009, each cut to the client size.
  void LoadImages();
  void SetImageIndex(int index);
  int GetImageIndex() const { return m_index; }
  int GetImageCount() const { return m_images ? m_images->GetImageCount() : 0; }

 private:
  void OnPaint(wxPaintEvent& event);

  int m_index = 0;
  std::unique_ptr<wxImageList> m_images;
};
