// The viewer's image correction dialog (contrast, brightness, saturation
// and sharpness with a before and after preview, back to the page, and an
// automatic levels correction from the histogram), the trimming
// confirmation, and the colour dialog of annotations.
#pragma once

#include <wx/colordlg.h>
#include <wx/dialog.h>

#include "docfiles/imaging_ctrl.h"

class wxSlider;
class wxStaticBitmap;

struct ImageCorrectionValues {
  int contrast = 0, brightness = 0, saturation = 0, sharpness = 0;  // -1000 to 1000
};

// The levels correction of "自動補正" on the control's image. True when a
// table was applied.
bool AutoCorrectLevels(CLead& image);
// Applies the values in the order contrast, brightness, saturation, sharpness.
void ApplyCorrection(CLead& image, const ImageCorrectionValues& values);

class CDlgImageCorrection : public wxDialog {
 public:
  // `canvas` is the page as shown; `working` a copy the automatic
  // correction changes.
  CDlgImageCorrection(wxWindow* parent, CLead& canvas, CLead& working);

  ImageCorrectionValues m_values;

  // A slider (1005 contrast, 1006 brightness, 1007 saturation, 1008
  // sharpness) moved to `position` (0 to 200).
  void SetSlider(int id, int position);
  void Revert();
  void AutoCorrect();
  CLead& After() { return m_after; }
  CLead& Before() { return m_before; }

 private:
  void RefreshAfter();
  void OnSlider(wxCommandEvent& event);

  CLead& m_canvas;
  CLead& m_working;
  CLead m_before, m_after;
  wxSlider* m_sliders[4] = {};
  wxStaticBitmap* m_beforeView = nullptr;
  wxStaticBitmap* m_afterView = nullptr;
  int m_previewWidth = 0, m_previewHeight = 0;
};

// "この画像をトリミングします。" with the region's picture; OK confirms.
class CDlgTrimming : public wxDialog {
 public:
  CDlgTrimming(wxWindow* parent, CLead& region);
};

// The colour dialog of annotations: the toolkit's, starting from a colour.
class CViewerColorDialog {
 public:
  explicit CViewerColorDialog(COLORREF initial = 0, wxWindow* parent = nullptr);
  int DoModal();
  COLORREF GetColor() const { return m_colour; }

 private:
  COLORREF m_colour;
  wxWindow* m_parent;
};
