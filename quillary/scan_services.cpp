#include "quillary/scan_services.h"

#include "app/main_frame.h"
#include "app/scan_commands.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_pane_ops.h"
#include "docfiles/lead_ctrl.h"
#include "output/ui/dlg_ocr_running.h"
#include "output/ui/pdf_convert_dlg.h"
#include "platform/imaging/format.h"

void InstallScanServices() {
  ScanServices& services = TheScanServices();
  services.recognizeTitle = [](CMainFrame& frame, const std::string& image, bool orientation,
                               std::string* text) {
    CDlgOcrRunning dialog(&frame);
    dialog.m_imagePath = image;
    dialog.m_language = frame.Settings().ScanOcrLng;
    dialog.m_wantOrientation = orientation;
    const int result = static_cast<int>(dialog.DoModal());
    if (result == IDOK) *text = dialog.m_text;
    return result;
  };
  services.rotatePage = [](const std::string& image, int angle, const std::string& out) {
    // A hidden control: the page turned with white fill, saved at its
    // rounded depth.
    CLead lead;
    if (!lead.Create("", 0, RECT{0, 0, 0, 0}, nullptr, 0)) return false;
    if (lead.Load(image.c_str(), 0, 0, 1) != 0 || lead.GetBitmap() == 0) return false;
    if (lead.Rotate(angle, 0, 0xFFFFFF) != 0) return false;
    const short bits = lead.GetBitsPerPixel();
    const short rounded = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    return lead.Save(out.c_str(), platform::imaging::kFormatBmp, rounded, 0, 0) == 0;
  };
  services.convertToPdf = [](CMainFrame& frame, LONG itemNo, double scale, int quality,
                             const std::string& folder) {
    CDlgPdfConvert dialog(&frame);
    dialog.m_options.scale = scale;
    dialog.m_options.jpegQuality = quality;
    dialog.m_options.annotations = false;
    dialog.m_itemNos = {itemNo};
    dialog.m_outputFolder = folder;
    dialog.DoModal();
    return dialog.m_createdFiles;
  };
  services.deleteDocuments = [](CMainFrame& frame, const std::vector<LONG>& itemNos) {
    IBrowserWindow* browser = frame.GetBrowserWnd();
    auto* window = browser ? dynamic_cast<CBrowserWnd*>(browser->Window()) : nullptr;
    if (!window || !window->GetDataPane()) return;
    std::vector<int> ids;
    for (const LONG itemNo : itemNos) {
      int id = DisplayedItems().FindIdByItemNo(itemNo);
      if (id <= 0) id = DisplayedItems().FindIdByStackItemNo(itemNo);
      if (id > 0) ids.push_back(id);
    }
    // The image the PDF replaces goes for good, without a question.
    if (!ids.empty()) DeleteDocuments(*window->GetDataPane(), ids, true);
  };
}
