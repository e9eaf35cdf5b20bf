/*
 * Limits the toolkit's font dialog to families that have a scalable outline face. A set of such
 * family names is collected from fontconfig, then either asked about one name or handed to the GTK
 * font chooser, which consults it through a filter callback and owns it from then on.
 */
#include "platform/ui/font_dialog.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <set>
#include <string>

namespace platform::ui {
namespace {

// The families fontconfig knows with at least one scalable outline face,
// read afresh for each dialog (fonts may have been installed meanwhile).
std::set<std::string> OutlineFamilies() {
  // Stays empty when fontconfig cannot supply the list; a filter built on it then rejects every
  // family.
  std::set<std::string> families;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return families;
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      // A family may carry several names (English and localised): each counts.
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch;
           ++n)
        families.insert(reinterpret_cast<const char*>(name));
    }
    // The names point into the font set, so it goes only after they have been copied.
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return families;
}

// The decision is made by family alone, so all faces of an accepted family are listed. The name
// must match fontconfig's exactly, including case.
gboolean KeepOutlineFamily(const PangoFontFamily* family, const PangoFontFace*, gpointer data) {
  const auto* families = static_cast<const std::set<std::string>*>(data);
  const char* name = pango_font_family_get_name(const_cast<PangoFontFamily*>(family));
  return name && families->count(name) ? TRUE : FALSE;
}

void ForgetFamilies(gpointer data) { delete static_cast<std::set<std::string>*>(data); }

}  // namespace

// Each call lists the installed fonts anew, so it is costly in a loop.
bool IsOutlineFontFamily(std::string_view familyUtf8) {
  return OutlineFamilies().count(std::string(familyUtf8)) != 0;
}

bool OfferOnlyOutlineFonts(wxFontDialog& dialog) {
  auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
  // Checked before the set is allocated, as only a chooser that accepts the filter will free it.
  if (!widget || !GTK_IS_FONT_CHOOSER(widget)) return false;
  gtk_font_chooser_set_filter_func(GTK_FONT_CHOOSER(widget), &KeepOutlineFamily,
                                   new std::set<std::string>(OutlineFamilies()), &ForgetFamilies);
  return true;
}

}  // namespace platform::ui
