/*
 * Lets the user correct a page's levels, contrast, brightness, saturation and sharpness with a
 * before and after preview, and also holds the trimming confirmation and a colour chooser. The
 * correction dialog keeps two kinds of change apart: automatic levels go straight into the
 * full-size working image, while slider settings are only stored as values and tried on a reduced
 * picture. After OK the caller therefore has to run ApplyCorrection on the working image with
 * those values. Every preview refresh starts again from the working image, so settings do not pile
 * up.
 */
#include "viewer/dlg_image_correction.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "viewer/image_edit.h"

namespace img = platform::imaging;
using platform::ui::ToWx;

namespace {

// Longest side of a preview in pixels.
constexpr int kPreviewSide = 225;

// Histogram of one channel with its mean level and the range left after ignoring a few outlying
// pixels at each end.
struct Levels {
  std::array<long long, 256> counts{};
  long long mean = 0;
  int low = 0, high = 255;
};

// Low and high are the first levels, counted from the dark and the bright end, where the running
// total exceeds t1. With t1 at 10 the ten darkest pixels are ignored and the eleventh sets low. If
// the total never exceeds t1 they stay at 0 and 255.
Levels ReadLevels(CLead& image, int channel, long long pixels, long long t1) {
  Levels l;
  image.ComputeHistogram(static_cast<short>(channel));
  long long sum = 0;
  for (int k = 0; k < 256; ++k) {
    l.counts[k] = image.GetHistogramEntry(static_cast<short>(k));
    sum += k * l.counts[k];
  }
  l.mean = pixels > 0 ? sum / pixels : 0;
  long long cumulative = 0;
  for (int k = 0; k < 256; ++k) {
    cumulative += l.counts[k];
    if (cumulative > t1) {
      l.low = k;
      break;
    }
  }
  cumulative = 0;
  for (int k = 255; k >= 0; --k) {
    cumulative += l.counts[k];
    if (cumulative > t1) {
      l.high = k;
      break;
    }
  }
  return l;
}

// Sends a 256-entry table to the control and applies it to one channel. Entries are clamped to
// 0..255 here, so callers may compute past the ends.
void Remap(CLead& image, int channel, const std::array<int, 256>& table) {
  for (int k = 0; k < 256; ++k)
    image.SetRemapEntry(static_cast<short>(k), static_cast<short>(std::clamp(table[k], 0, 255)));
  image.RemapIntensity(static_cast<short>(channel));
}

// The levels stretch of one channel; nothing when the range is 240 or more.
bool Stretch(CLead& image, int channel, int low, int high) {
  const int lo = std::max(low - 10, 0);
  // The top end gets headroom in bright pictures and is pulled down in dark ones: high 200 gives
  // 210, 100 stays, 60 gives 50 and 30 gives 10.
  int hi = high >= 128 ? high + 10 : high >= 74 ? high : high >= 52 ? high - 10 : high - 20;
  hi = std::min(hi, 255);
  // The second test also protects the division below: low 30 with high 30 gives lo 20 and hi 10,
  // which is refused.
  if (hi - lo >= 240 || hi <= lo) return false;
  std::array<int, 256> table{};
  // With low 40 and high 200 the range is 30 to 210 and the factor about 1.417, so level 120
  // becomes 127.
  const float factor = 255.0f / static_cast<float>(hi - lo);
  for (int k = 0; k < 256; ++k)
    table[k] = k < lo ? 0 : k > hi ? 255 : static_cast<int>(static_cast<float>(k - lo) * factor);
  Remap(image, channel, table);
  return true;
}

// The zoom comes from the width alone, so callers must pass a height in the same proportion. The
// picture may be full size, as in the trimming dialog, or already reduced.
wxBitmap Preview(CLead& control, int width, int height) {
  img::CImage& image = control.Engine().Image();
  wxImage picture(std::max(width, 1), std::max(height, 1), false);
  if (!image.Empty() && width > 0 && height > 0) {
    img::CImage view;
    if (RenderViewport(image, static_cast<double>(width) / image.Width(), 0, 0, width, height, true,
                       view) == 0)
      ViewportToWx(view, picture);
  }
  return wxBitmap(picture);
}

}  // namespace

// Adjusts the levels in up to two steps: first closing a wide gap between two peaks, then
// compressing or stretching the range. Returns true if a table was applied.
bool AutoCorrectLevels(CLead& image) {
  const long long pixels = static_cast<long long>(image.GetImageWidth()) *
                           static_cast<long long>(image.GetImageHeight());
  if (pixels <= 0) return false;
  // One percent of the pixels. Below 100 pixels this is 0 and the image is left alone, as is one
  // using fewer than five grey levels.
  const long long t1 = static_cast<long long>(pixels * 0.01);
  Levels grey = ReadLevels(image, 0, pixels, t1);
  const int used = static_cast<int>(
      std::count_if(grey.counts.begin(), grey.counts.end(), [](long long c) { return c > 0; }));
  if (used < 5 || t1 == 0) return false;

  // Two separated peaks: the first is moved up by half the gap and the gap
  // squeezed to half.
  struct Peak {
    int start, end;
    long long sum;
    double average;
  };
  std::vector<Peak> peaks;
  const double t2 = pixels * 0.003;
  int start = -1;
  // A peak is a run of levels starting above 0.3 percent of the pixels and ending where the count
  // falls below that; a count exactly on the limit does neither. The search stops after two.
  for (int k = 0; k < 256 && peaks.size() < 2; ++k) {
    const long long c = grey.counts[k];
    if (start < 0 && c > t2) {
      start = k;
    } else if (start >= 0 && c < t2) {
      Peak p{start, k - 1, 0, 0};
      for (int i = p.start; i <= p.end; ++i) p.sum += grey.counts[i];
      const int width = p.end - p.start;
      // Width is end minus start, so a peak of a single level has width 0 and takes its sum
      // instead of dividing by zero.
      p.average = width == 0 ? static_cast<double>(p.sum) : static_cast<double>(p.sum / width);
      peaks.push_back(p);
      start = -1;
    }
  }
  const double t3 = pixels * 0.007;
  bool changed = false;
  if (peaks.size() == 2) {
    const int gap = peaks[1].start - peaks[0].end;
    if (gap > 50 && peaks[0].average > t3 && peaks[1].average > t3) {
      std::array<int, 256> table{};
      for (int k = 0; k < 256; ++k) table[k] = k;
      const Peak& p = peaks[0];
      const int width = p.end - p.start;
      // With a first peak at 20 to 40 and the second starting at 140 the gap is 100: the peak
      // moves to 70 to 90, and levels 41 to 139 are squeezed into 90 to 139. Levels from 140 up
      // stay put.
      for (int k = p.start; k <= p.end; ++k)
        table[k] = static_cast<int>(gap * 0.5 + p.end - width + (k - p.start));
      for (int k = p.end + 1; k < peaks[1].start; ++k)
        table[k] = static_cast<int>((gap + (k - p.end - 1)) * 0.5 + p.end);
      Remap(image, 0, table);
      changed = true;
      // The remap moved the pixels, so mean, low and high have to be read again for the decisions
      // below.
      grey = ReadLevels(image, 0, pixels, t1);
    }
  }
  // A picture already using nearly the whole range is compressed to 235 steps instead of
  // stretched. Dark ones end up in 20 to 255, bright ones in 0 to 235.
  if (grey.high - grey.low > 225) {
    const int base = grey.mean <= 127 ? 20 : 0;
    std::array<int, 256> table{};
    const float factor = 235.0f / 255.0f;
    for (int k = 0; k < 256; ++k)
      table[k] = static_cast<int>(static_cast<float>(k) * factor + base);
    Remap(image, 0, table);
    return true;
  }
  Levels c[4];
  for (int ch = 1; ch <= 3; ++ch) c[ch] = ReadLevels(image, ch, pixels, t1);
  const Levels &r = c[1], &g = c[2], &b = c[3];
  const long long maxMean = (g.mean > r.mean && g.mean > b.mean)   ? g.mean
                            : (b.mean > r.mean && b.mean > g.mean) ? b.mean
                                                                   : r.mean;
  const long long minMean = (g.mean < r.mean && g.mean < b.mean)   ? g.mean
                            : (b.mean < r.mean && b.mean < g.mean) ? b.mean
                                                                   : r.mean;
  const int maxHigh = (g.high > r.high && g.high > b.high)   ? g.high
                      : (b.high > r.high && b.high > g.high) ? b.high
                                                             : r.high;
  int lowSel = r.low;
  if (g.high < b.high && b.high < r.high) lowSel = g.low;
  if (b.high < r.high && b.high < g.high) lowSel = b.low;
  // When the channel means lie close to the grey mean, one table for channel 0 serves the whole
  // picture. Otherwise each colour channel is stretched by its own range, which also shifts the
  // colour balance.
  if (std::llabs(maxMean - grey.mean) <= 20 && std::llabs(minMean - grey.mean) <= 20) {
    if (grey.mean > 100 && grey.mean < 150 && maxHigh - lowSel > 230) return changed;
    return Stretch(image, 0, grey.low, grey.high) || changed;
  }
  // Stretch stands to the left of the || so that it runs for every channel, even once changed is
  // true.
  for (int ch = 1; ch <= 3; ++ch) changed = Stretch(image, ch, c[ch].low, c[ch].high) || changed;
  return changed;
}

// Used for both the preview and the final image, so the two agree only while the order of steps is
// the same for both. A zero value skips its step.
void ApplyCorrection(CLead& image, const ImageCorrectionValues& v) {
  if (v.contrast) image.AdjustContrast(static_cast<short>(v.contrast));
  if (v.brightness) image.AdjustBrightness(static_cast<short>(v.brightness));
  if (v.saturation) image.AdjustSaturation(static_cast<short>(v.saturation));
  if (v.sharpness) image.AdjustSharpness(static_cast<short>(v.sharpness));
}

CDlgImageCorrection::CDlgImageCorrection(wxWindow* parent, CLead& canvas, CLead& working)
    : wxDialog(parent, 204, ToWx("画像補正")), m_canvas(canvas), m_working(working) {
  const double w = std::max(1.0f, canvas.GetImageWidth()),
               h = std::max(1.0f, canvas.GetImageHeight());
  // The 1.0 keeps small pages from being enlarged. A page of 450 by 900 gets 0.25 and a preview of
  // 112 by 225.
  const double s = std::min({1.0, kPreviewSide / w, kPreviewSide / h});
  m_previewWidth = std::max(1, static_cast<int>(w * s));
  m_previewHeight = std::max(1, static_cast<int>(h * s));
  m_before.SetBitmap(canvas.GetBitmap());
  m_before.Resize(static_cast<float>(m_previewWidth), static_cast<float>(m_previewHeight), 2);
  m_after.SetBitmap(m_before.GetBitmap());

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* previews = new wxBoxSizer(wxHORIZONTAL);
  auto* beforeBox = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("原画"));
  m_beforeView = new wxStaticBitmap(this, 1011, Preview(m_before, m_previewWidth, m_previewHeight));
  beforeBox->Add(m_beforeView, 0, wxALL, 4);
  auto* afterBox = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("補正後"));
  m_afterView = new wxStaticBitmap(this, 1010, Preview(m_after, m_previewWidth, m_previewHeight));
  afterBox->Add(m_afterView, 0, wxALL, 4);
  previews->Add(beforeBox, 0, wxALL, 4);
  previews->Add(afterBox, 0, wxALL, 4);
  top->Add(previews);
  auto* manual = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("手動調整"));
  auto* grid = new wxFlexGridSizer(2, 8, 16);
  // Screen order, matching the labels, with saturation before brightness. The slots in m_sliders
  // go by id instead, which is the order SetSlider reads them in.
  const int ids[4] = {1005, 1007, 1006, 1008};
  const char* labels[4] = {"コントラスト（明るい部分と暗い部分との明るさの差）",
                           "彩度（色の鮮やかさの度合い）", "輝度（画像の明るさ）",
                           "シャープネス（画像の輪郭を強調またはぼかす）"};
  for (int i = 0; i < 4; ++i) {
    auto* cell = new wxBoxSizer(wxVERTICAL);
    cell->Add(new wxStaticText(this, wxID_ANY, ToWx(labels[i])));
    auto* slider = new wxSlider(this, ids[i], 100, 0, 200, wxDefaultPosition, wxSize(220, -1),
                                wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    slider->SetTickFreq(5);
    slider->SetLineSize(1);
    slider->Bind(wxEVT_SLIDER, &CDlgImageCorrection::OnSlider, this);
    m_sliders[ids[i] - 1005] = slider;
    cell->Add(slider, 0, wxEXPAND);
    grid->Add(cell);
  }
  manual->Add(grid, 0, wxALL, 4);
  top->Add(manual, 0, wxALL | wxEXPAND, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, 3, ToWx("原画に戻す")), 0, wxALL, 2);
  buttons->Add(new wxButton(this, 4, ToWx("自動補正")), 0, wxALL, 2);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 2);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ")), 0, wxALL, 2);
  top->Add(buttons, 0, wxALL | wxEXPAND, 4);
  SetSizerAndFit(top);
  // Only these two buttons need handlers; OK and Cancel use the standard ids that wxDialog closes
  // on by itself.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Revert(); }, 3);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { AutoCorrect(); }, 4);
}

// Moves one slider and recomputes all four values from the slider positions: 0 gives -1000, the
// centre 100 gives 0, 125 gives 250 and 200 gives 1000. Other ids are ignored.
void CDlgImageCorrection::SetSlider(int id, int position) {
  if (id < 1005 || id > 1008) return;
  m_sliders[id - 1005]->SetValue(std::clamp(position, 0, 200));
  // Stored values in the order contrast, brightness, saturation, sharpness.
  m_values.contrast = m_sliders[0]->GetValue() * 10 - 1000;
  m_values.brightness = m_sliders[1]->GetValue() * 10 - 1000;
  m_values.saturation = m_sliders[2]->GetValue() * 10 - 1000;
  m_values.sharpness = m_sliders[3]->GetValue() * 10 - 1000;
  RefreshAfter();
}

void CDlgImageCorrection::OnSlider(wxCommandEvent& event) {
  SetSlider(event.GetId(), event.GetInt());
}

void CDlgImageCorrection::RefreshAfter() {
  m_after.SetBitmap(m_working.GetBitmap());
  m_after.Resize(static_cast<float>(m_previewWidth), static_cast<float>(m_previewHeight), 2);
  ApplyCorrection(m_after, m_values);
  m_afterView->SetBitmap(Preview(m_after, m_previewWidth, m_previewHeight));
}

// Also discards automatic levels by reloading the working image from the canvas. The before
// picture is already reduced, so it serves directly as the after picture.
void CDlgImageCorrection::Revert() {
  for (wxSlider* s : m_sliders) s->SetValue(100);
  m_values = ImageCorrectionValues{};
  m_working.SetBitmap(m_canvas.GetBitmap());
  m_after.SetBitmap(m_before.GetBitmap());
  m_afterView->SetBitmap(Preview(m_after, m_previewWidth, m_previewHeight));
}

// Reverting first means a second press starts from the original again instead of correcting the
// corrected image.
void CDlgImageCorrection::AutoCorrect() {
  Revert();
  AutoCorrectLevels(m_working);
  RefreshAfter();
}

CDlgTrimming::CDlgTrimming(wxWindow* parent, CLead& region)
    : wxDialog(parent, 10450, ToWx("トリミングダイアログ")) {
  constexpr int side = 260;
  const double w = std::max(1.0f, region.GetImageWidth()),
               h = std::max(1.0f, region.GetImageHeight());
  // Fits the width first, then the height if that is still too tall: 520 by 1040 gets 0.5, which
  // leaves 520 high, so 0.25 is used and the picture is 130 by 260.
  double s = std::min(1.0, side / w);
  if (h * s > side) s = side / h;
  const int pw = std::max(1, static_cast<int>(w * s)), ph = std::max(1, static_cast<int>(h * s));
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, ToWx("この画像をトリミングします。")), 0, wxALL, 4);
  left->Add(new wxStaticBitmap(this, 10451, Preview(region, pw, ph)), 0, wxALL, 4);
  top->Add(left);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 2);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")), 0, wxALL, 2);
  top->Add(buttons, 0, wxALL, 4);
  SetSizerAndFit(top);
}

CViewerColorDialog::CViewerColorDialog(COLORREF initial, wxWindow* parent)
    : m_colour(initial), m_parent(parent) {}

// COLORREF keeps red in the lowest byte, so 0xFF8040 is red 0x40, green 0x80 and blue 0xFF. On
// cancel m_colour keeps its earlier value.
int CViewerColorDialog::DoModal() {
  wxColourData data;
  data.SetColour(wxColour(m_colour & 0xFF, (m_colour >> 8) & 0xFF, (m_colour >> 16) & 0xFF));
  wxColourDialog dialog(m_parent, &data);
  if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
  const wxColour c = dialog.GetColourData().GetColour();
  m_colour = static_cast<COLORREF>(c.Red() | (c.Green() << 8) | (c.Blue() << 16));
  return IDOK;
}
