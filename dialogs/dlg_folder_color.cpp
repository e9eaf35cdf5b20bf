/*
 * Offers nine colours as picture buttons and supplies the same colours to other code. Button,
 * picture and colour numbers run in parallel, so the index is the button's id less
 * IDC_COLOR_FIRST; FolderColourOf samples the pictures that OnInitDialog puts on the buttons.
 */
#include "dialogs/dlg_folder_color.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>

#include <algorithm>

#include "platform/ui/resource.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

wxColour FolderColourOf(int colour) {
  if (colour < 0 || colour > 8) colour = 0;
  static wxColour palette[9];
  static bool loaded[9] = {};
  if (!loaded[colour]) {
    // Marked before the attempt, so a picture that fails to load is not tried again and its
    // fallback colour stays for the rest of the run.
    loaded[colour] = true;
    // The middle of the button's picture is its colour.
    const wxImage image =
        platform::ui::LoadBitmapResource(IDB_FOLDER_COLOR_FIRST + colour).ConvertToImage();
    palette[colour] = image.IsOk()
                          ? wxColour(image.GetRed(image.GetWidth() / 2, image.GetHeight() / 2),
                                     image.GetGreen(image.GetWidth() / 2, image.GetHeight() / 2),
                                     image.GetBlue(image.GetWidth() / 2, image.GetHeight() / 2))
                          : wxColour(240, 200, 40);
  }
  return palette[colour];
}

CDlgFolderColor::CDlgFolderColor(wxWindow* parent) : CDialog(IDD_FOLDER_COLOR, parent) {
  Bind(wxEVT_BUTTON, &CDlgFolderColor::OnColour, this, IDC_COLOR_FIRST, IDC_COLOR_FIRST + 8);
}

BOOL CDlgFolderColor::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 9; ++i) {
    auto* button = dynamic_cast<wxButton*>(GetDlgItem(IDC_COLOR_FIRST + i));
    if (!button) continue;
    wxImage image = platform::ui::LoadBitmapResource(IDB_FOLDER_COLOR_FIRST + i).ConvertToImage();
    if (!image.IsOk()) continue;
    // The picture is 8 pixels smaller than the button in each direction but never below 4: a 30 by
    // 10 client area gives 22 by 4.
    const wxSize size = button->GetClientSize() - wxSize(8, 8);
    image.Rescale(std::max(size.x, 4), std::max(size.y, 4));
    // The same picture in every state; the toolkit marks focus and
    // pressing around it.
    button->SetBitmap(wxBitmap(image));
  }
  return TRUE;
}

void CDlgFolderColor::OnColour(wxCommandEvent& event) {
  EndDialog(event.GetId() - IDC_COLOR_FIRST);
}
