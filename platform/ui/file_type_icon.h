// Icons of file types from the desktop's own file-type database
// (shared-mime-info) and icon theme, in place of the registry's file-type
// entries and the icon resources of the programs they name: nothing is
// loaded or run to find an icon.
#pragma once

#include <wx/bitmap.h>

#include <string>

namespace platform::ui {

// The content type the desktop gives a file of this name (CP932), judged by
// the name alone; empty when the name says nothing of the type.
std::string ContentTypeOfFileName(const std::string& name);

// The icon theme's picture of a content type at size x size pixels (the
// type's own icon, then its generic one); invalid when the theme has none.
wxBitmap LoadContentTypeIcon(const std::string& contentType, int size);

// The icon of the application that opens the content type by default;
// invalid when there is none.
wxBitmap LoadDefaultApplicationIcon(const std::string& contentType, int size);

// The theme's folder picture.
wxBitmap LoadFolderIcon(int size);

// An icon the desktop names (an icon name of the theme, or an icon file, as
// application entries give them) at size x size pixels; invalid when there
// is no such picture.
wxBitmap LoadNamedIcon(const std::string& icon, int size);

}  // namespace platform::ui
