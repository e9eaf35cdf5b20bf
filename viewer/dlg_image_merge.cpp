#include "viewer/dlg_image_merge.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include <algorithm>

#include "dialogs/picture_read.h"
#include "platform/imaging/canvas.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "viewer/image_edit.h"

namespace img = platform::imaging;
using platform::ui::ToWx;

namespace {

constexpr int kPreviewSide = 250;
constexpr int kFrameSide = 110;

// The control's image reduced to fit a square of `side`, for the screen.
wxBitmap Thumbnail(CLead& control, int side) {
  img::CImage& image = control.Engine().Image();
  if (image.Empty()) return wxBitmap(side, side);
  const double zoom = std::min(static_cast<double>(side) / image.Width(),
                               static_cast<double>(side) / image.Height());
  const int w = std::max(1, static_cast<int>(image.Width() * zoom));
  const int h = std::max(1, static_cast<int>(image.Height() * zoom));
  img::CImage view;
  wxImage picture(w, h, false);
  if (RenderViewport(image, zoom, 0, 0, w, h, true, view) == 0) ViewportToWx(view, picture);
  return wxBitmap(picture);
}

}  // namespace

bool LoadMergeImage(CPictureReadRun& reads, CImagingCtrl& control, const std::string& path) {
  if (reads.Load(control, path) != 0) {
    control.SetBitmap(0);
    return false;
  }
  control.EqualizeResolution();
  return true;
}

void EqualiseMergeResolutions(CLead& first, CLead& second) {
  const int r1 = first.GetXResolution(), r2 = second.GetXResolution();
  if (r1 <= 0 || r2 <= 0 || r1 == r2) return;
  CLead& low = r2 < r1 ? second : first;
  const int target = std::max(r1, r2), from = std::min(r1, r2);
  const int w = static_cast<int>(low.GetImageWidth()), h = static_cast<int>(low.GetImageHeight());
  low.Resize(static_cast<float>(target * w / from), static_cast<float>(target * h / from), 0);
  low.SetXResolution(static_cast<short>(target));
  low.SetYResolution(static_cast<short>(target));
}

bool ComposeMergedImage(CLead& first, CLead& second, int placement, CLead& result) {
  result.SetBitmap(0);
  if (first.GetBitmap() == 0 || second.GetBitmap() == 0) return false;
  const int w1 = static_cast<int>(first.GetImageWidth()),
            h1 = static_cast<int>(first.GetImageHeight());
  const int w2 = static_cast<int>(second.GetImageWidth()),
            h2 = static_cast<int>(second.GetImageHeight());
  const int b1 = first.GetBitsPerPixel(), b2 = second.GetBitsPerPixel();
  const bool g1 = b1 == 1 || first.GetIsGrayscale(), g2 = b2 == 1 || second.GetIsGrayscale();
  const int bits = b1 == 1 && b2 == 1 ? 1 : (g1 && g2 ? 8 : 24);
  const bool sideBySide = placement == MergeRight || placement == MergeLeft;
  const int W = sideBySide ? w1 + w2 : std::max(w1, w2);
  const int H = sideBySide ? std::max(h1, h2) : h1 + h2;
  if (result.CreateBitmap(static_cast<float>(W), static_cast<float>(H), static_cast<short>(bits)) !=
      0)
    return false;
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) result.SetPaletteEntry(static_cast<short>(i), i * 0x010101);
  }
  const int dpi = std::max(first.GetXResolution(), second.GetXResolution());
  result.SetXResolution(static_cast<short>(dpi));
  result.SetYResolution(static_cast<short>(dpi));
  if (result.Fill(0xFFFFFF) != 0) return false;
  int x1, y1, x2, y2;
  switch (placement) {
    case MergeLeft:
      x2 = 0, y2 = (H - h2) / 2, x1 = w2, y1 = (H - h1) / 2;
      break;
    case MergeAbove:
      x2 = (W - w2) / 2, y2 = 0, x1 = (W - w1) / 2, y1 = h2;
      break;
    case MergeBelow:
      x1 = (W - w1) / 2, y1 = 0, x2 = (W - w2) / 2, y2 = h1;
      break;
    default:
      x1 = 0, y1 = (H - h1) / 2, x2 = w1, y2 = (H - h2) / 2;
      break;
  }
  {
    img::CImageCanvas canvas(result.Engine().Image());
    if (!canvas.Ok()) return false;
    canvas.Blit(x1, y1, w1, h1, first.Engine().Image(), 0, 0, img::kRopSrcCopy);
    canvas.Blit(x2, y2, w2, h2, second.Engine().Image(), 0, 0, img::kRopSrcCopy);
    if (canvas.Commit() != 0) return false;
  }
  result.ImageChanged();
  return true;
}

CDlgImageMerge::CDlgImageMerge(wxWindow* parent)
    : wxDialog(parent, 633, ToWx("画像結合"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  m_preview = new wxStaticBitmap(this, 1103, wxBitmap(kPreviewSide, kPreviewSide));
  top->Add(m_preview, 0, wxALL, 7);
  auto* side = new wxBoxSizer(wxVERTICAL);
  m_equaliseBox = new wxCheckBox(this, 1111, ToWx("解像度を有効"));
  m_equaliseBox->SetValue(true);
  side->Add(m_equaliseBox, 0, wxALL, 4);
  auto* group1 = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("画像１"));
  m_frame1 = new wxStaticBitmap(this, 1106, wxBitmap(kFrameSide, kFrameSide));
  group1->Add(m_frame1, 0, wxALL, 2);
  group1->Add(new wxButton(this, 1102, ToWx("右90回転")), 0, wxALL, 2);
  side->Add(group1, 0, wxALL, 4);
  auto* group2 = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("画像２"));
  m_frame2 = new wxStaticBitmap(this, 1107, wxBitmap(kFrameSide, kFrameSide));
  group2->Add(m_frame2, 0, wxALL, 2);
  const int ids[4] = {1108, 1109, 1110, 1105};
  const char* texts[4] = {"右", "左", "上", "下"};
  auto* radios = new wxBoxSizer(wxHORIZONTAL);
  for (int i = 0; i < 4; ++i) {
    m_radios[i] = new wxRadioButton(this, ids[i], ToWx(texts[i]), wxDefaultPosition, wxDefaultSize,
                                    i == 0 ? wxRB_GROUP : 0);
    radios->Add(m_radios[i], 0, wxALL, 2);
    m_radios[i]->Bind(wxEVT_RADIOBUTTON, &CDlgImageMerge::OnPlacement, this);
  }
  group2->Add(radios);
  group2->Add(new wxButton(this, 1104, ToWx("右90回転")), 0, wxALL, 2);
  side->Add(group2, 0, wxALL, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 2);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ")), 0, wxALL, 2);
  side->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
  top->Add(side);
  SetSizerAndFit(top);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { TurnImage(1); }, 1102);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { TurnImage(2); }, 1104);
  Bind(wxEVT_BUTTON, &CDlgImageMerge::OnOk, this, wxID_OK);
  m_equaliseBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    m_equalise = m_equaliseBox->GetValue() ? 1 : 0;
    LoadImages(true);
    ShowImage(1);
    ShowImage(2);
  });
}

int CDlgImageMerge::ShowModal() {
  m_previewScale = true;
  m_equaliseBox->SetValue(m_equalise != 0);
  m_radios[std::clamp(m_placement, 0, 3)]->SetValue(true);
  LoadImages(true);
  // A cancelled read ends the command before the dialog is shown, and so
  // does one the reading ended, said with its file and why.
  if (m_readCancelled) return wxID_CANCEL;
  if (!m_readReason.empty()) {
    MessageBox(nullptr, m_readReason.c_str(), "画像結合", MB_OK | MB_ICONEXCLAMATION);
    return wxID_CANCEL;
  }
  ShowImage(1);
  ShowImage(2);
  return wxDialog::ShowModal();
}

bool CDlgImageMerge::LoadImages(bool forPreview) {
  // The inputs are read as pictures a user opens are: a slow one can be
  // cancelled.
  CPictureReadRun reads(IsShown() ? this : GetParent());
  m_readReason.clear();
  const bool first = LoadMergeImage(reads, m_image1, m_path1);
  if (!first) m_readReason = reads.Reason();
  const bool second = LoadMergeImage(reads, m_image2, m_path2);
  if (!second && m_readReason.empty()) m_readReason = reads.Reason();
  m_loaded = first && second;
  m_readCancelled = reads.Cancelled();
  if (!m_loaded) return false;
  if (m_equalise) EqualiseMergeResolutions(m_image1, m_image2);
  if (forPreview) {
    const int w1 = static_cast<int>(m_image1.GetImageWidth()),
              h1 = static_cast<int>(m_image1.GetImageHeight());
    const int w2 = static_cast<int>(m_image2.GetImageWidth()),
              h2 = static_cast<int>(m_image2.GetImageHeight());
    const int k = std::min(std::min(w1, w2) / kPreviewSide, std::min(h1, h2) / kPreviewSide);
    if (k >= 1) {
      m_image1.Resize(static_cast<float>(w1 / k), static_cast<float>(h1 / k), 0);
      m_image2.Resize(static_cast<float>(w2 / k), static_cast<float>(h2 / k), 0);
    }
  }
  return true;
}

void CDlgImageMerge::ShowImage(int n) {
  CLead& image = n == 1 ? m_image1 : m_image2;
  (n == 1 ? m_frame1 : m_frame2)->SetBitmap(Thumbnail(image, kFrameSide));
  m_shown = -1;
  RebuildPreview();
}

void CDlgImageMerge::RebuildPreview() {
  for (int i = 0; i < 4; ++i)
    if (m_radios[i]->GetValue()) m_placement = i;
  if (m_placement == m_shown) return;
  m_shown = m_placement;
  if (ComposeMergedImage(m_image1, m_image2, m_placement, m_result))
    m_preview->SetBitmap(Thumbnail(m_result, kPreviewSide));
}

void CDlgImageMerge::OnPlacement(wxCommandEvent&) { RebuildPreview(); }

void CDlgImageMerge::TurnImage(int n) {
  CLead& image = n == 1 ? m_image1 : m_image2;
  int& rotation = n == 1 ? m_rotation1 : m_rotation2;
  image.Rotate(9000, 1, 0xFFFFFF);
  rotation = rotation == 27000 ? 0 : rotation + 9000;
  ShowImage(n);
}

bool CDlgImageMerge::SaveResult() {
  m_previewScale = false;
  // An input that does not load or a failed composition must not leave a
  // half-made picture in the output file.
  if (!LoadImages(false)) {
    if (!m_readCancelled) {
      const std::string text =
          "画像の読み込みに失敗しました。" + (m_readReason.empty() ? "" : "\n" + m_readReason);
      MessageBox(nullptr, text.c_str(), "画像結合", MB_OK | MB_ICONEXCLAMATION);
    }
    return false;
  }
  if (m_rotation1) m_image1.Rotate(m_rotation1, 1, 0xFFFFFF);
  if (m_rotation2) m_image2.Rotate(m_rotation2, 1, 0xFFFFFF);
  m_shown = -1;
  if (!ComposeMergedImage(m_image1, m_image2, m_placement, m_result)) {
    m_result.SetBitmap(0);
    MessageBox(nullptr, "リソース不足で結合に失敗しました。", "画像結合",
               MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_shown = m_placement;
  return m_result.SaveImageFile(m_outputPath.c_str(), 6, m_result.GetNormalizedBits(), 0, 0) == 0;
}

void CDlgImageMerge::OnOk(wxCommandEvent&) { EndModal(SaveResult() ? wxID_OK : wxID_CANCEL); }
