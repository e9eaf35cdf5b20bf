// CDlgImageMerge ("画像結合"): joins two page images into one bitmap file,
// image 2 to the right of, left of, above or below image 1, either turned by
// quarter turns, their resolutions optionally made equal; a preview shows
// the result.
#pragma once

#include <wx/dialog.h>

#include <string>

#include "docfiles/imaging_ctrl.h"

class wxRadioButton;
class wxCheckBox;
class wxStaticBitmap;
class CPictureReadRun;

enum MergePlacement : int { MergeRight = 0, MergeLeft = 1, MergeAbove = 2, MergeBelow = 3 };

// Loads an input image with equal horizontal and vertical resolution, read
// as one of `reads`.
bool LoadMergeImage(CPictureReadRun& reads, CImagingCtrl& control, const std::string& path);
// Brings the image of lower resolution to the other's (both when `equalise`).
void EqualiseMergeResolutions(CLead& first, CLead& second);
// Composes the two images into `result`: 1 bit when both are 1-bit, 8-bit
// grey when each is 1-bit or grey, otherwise 24 bits; white background, the
// smaller one centred across the join. False when the result could not be
// made or a picture not copied in.
bool ComposeMergedImage(CLead& first, CLead& second, int placement, CLead& result);

class CDlgImageMerge : public wxDialog {
 public:
  explicit CDlgImageMerge(wxWindow* parent = nullptr);

  std::string m_path1, m_path2, m_outputPath;
  int m_rotation1 = 0, m_rotation2 = 0;  // hundredths of a degree
  int m_placement = MergeRight;
  int m_equalise = 1;

  int ShowModal() override;
  // The turn of image n (1 or 2) by "右90回転".
  void TurnImage(int n);
  // The full-size result saved to the output path; false (with a message)
  // when an input did not load or the composition failed, or (without one)
  // when the user cancelled an input's read: nothing is saved.
  bool SaveResult();
  CLead& Result() { return m_result; }

 private:
  bool LoadImages(bool forPreview);
  void RebuildPreview();
  void ShowImage(int n);
  void OnPlacement(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

  CImagingCtrl m_result, m_image1, m_image2;
  int m_shown = -1;
  bool m_previewScale = true;
  bool m_loaded = false;
  bool m_readCancelled = false;  // the user cancelled the last reading of the inputs
  std::string m_readReason;      // why the reading ended an input's read (named), or empty
  wxStaticBitmap* m_preview = nullptr;
  wxStaticBitmap* m_frame1 = nullptr;
  wxStaticBitmap* m_frame2 = nullptr;
  wxRadioButton* m_radios[4] = {};
  wxCheckBox* m_equaliseBox = nullptr;
};
