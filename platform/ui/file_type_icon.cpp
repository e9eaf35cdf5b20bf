/*
 * Finds pictures through GIO and the GTK icon theme and hands them out as toolkit bitmaps. A file
 * name becomes a content type, and a type, its default application or an icon name becomes a
 * GIcon; LoadIcon looks that up in the theme and FromPixbuf copies the pixels. A step that finds
 * nothing ends in an invalid bitmap or an empty type, so callers test the result instead of
 * catching errors.
 */
#include "platform/ui/file_type_icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <wx/image.h>

#include "platform/text/cp932.h"

namespace platform::ui {
namespace {

// Copies a pixbuf into a bitmap of exactly size x size pixels.
wxBitmap FromPixbuf(GdkPixbuf* pixbuf, int size) {
  if (!pixbuf) return wxBitmap();
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  if (channels < 3 || width <= 0 || height <= 0) return wxBitmap();
  wxImage image(width, height, false);
  image.InitAlpha();
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so the next row begins after the stride, not after width * channels
    // bytes.
    const guchar* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + static_cast<size_t>(x) * channels;
      image.SetRGB(x, y, p[0], p[1], p[2]);
      image.SetAlpha(x, y, alpha ? p[3] : 255);
    }
  }
  // The theme may still hand back another size. Proportions are not kept: 32 x 16 asked for at 16
  // becomes 16 x 16.
  if (width != size || height != size) image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  return wxBitmap(image);
}

// Borrows `icon`: the caller keeps its reference and lets it go. The lookup's info and pixbuf are
// released here, after the pixels are copied.
wxBitmap LoadIcon(GIcon* icon, int size) {
  if (!icon) return wxBitmap();
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return wxBitmap();
  GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) return wxBitmap();
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, &error);
  // The error is only freed; a failed load leaves the pixbuf null, which FromPixbuf turns into an
  // invalid bitmap.
  if (error) g_error_free(error);
  wxBitmap bitmap = FromPixbuf(pixbuf, size);
  if (pixbuf) g_object_unref(pixbuf);
  g_object_unref(info);
  return bitmap;
}

}  // namespace

std::string ContentTypeOfFileName(const std::string& name) {
  // GIO takes names in UTF-8; a name that does not convert has no type.
  const std::optional<std::string> utf8 = text::ToUtf8(name);
  if (!utf8) return "";
  gchar* type = g_content_type_guess(utf8->c_str(), nullptr, 0, nullptr);
  std::string result = type ? type : "";
  g_free(type);
  // The fall-back type of a name that says nothing is no type at all. A
  // name two installed types both claim (".doc" once an office suite adds
  // its own type for it) is "uncertain" but still names a real type.
  if (result.empty() || g_content_type_is_unknown(result.c_str())) return "";
  return result;
}

wxBitmap LoadContentTypeIcon(const std::string& contentType, int size) {
  if (contentType.empty()) return wxBitmap();
  GIcon* icon = g_content_type_get_icon(contentType.c_str());
  wxBitmap bitmap = LoadIcon(icon, size);
  if (icon) g_object_unref(icon);
  return bitmap;
}

wxBitmap LoadDefaultApplicationIcon(const std::string& contentType, int size) {
  if (contentType.empty()) return wxBitmap();
  GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
  if (!app) return wxBitmap();
  // The icon belongs to the application's entry, so it gets no unref of its own, and the entry
  // must live until the picture is loaded.
  wxBitmap bitmap = LoadIcon(g_app_info_get_icon(app), size);
  g_object_unref(app);
  return bitmap;
}

wxBitmap LoadFolderIcon(int size) { return LoadContentTypeIcon("inode/directory", size); }

wxBitmap LoadNamedIcon(const std::string& icon, int size) {
  if (icon.empty()) return wxBitmap();
  GError* error = nullptr;
  // Accepts a theme name or a file path; a string it cannot parse gives null and sets the error.
  GIcon* named = g_icon_new_for_string(icon.c_str(), &error);
  if (error) g_error_free(error);
  if (!named) return wxBitmap();
  wxBitmap bitmap = LoadIcon(named, size);
  g_object_unref(named);
  return bitmap;
}

}  // namespace platform::ui
