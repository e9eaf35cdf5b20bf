#include "platform/ui/window_system.h"

#include <gtk/gtk.h>
#include <locale.h>
#include <stdlib.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include <cstring>

#include "platform/ui/log.h"

namespace platform::ui {
namespace {

bool IsPlainC(const char* locale) {
  return !locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

}  // namespace

void UseJapaneseMessages() {
  // The message catalogs are searched in this list's order.
  setenv("LANGUAGE", "ja", 1);
  // The toolkit would set the user's locale itself; it is set here instead,
  // because the C library ignores the list above under the plain "C"
  // message locale: messages then take the UTF-8 form of it.
  gtk_disable_setlocale();
  setlocale(LC_ALL, "");
  if (IsPlainC(setlocale(LC_MESSAGES, nullptr))) setlocale(LC_MESSAGES, "C.UTF-8");
}

bool ConnectWindowSystem(int& argc, char** argv) {
  static int state = 0;  // 1 connected, -1 cannot be reached
  if (state == 0) {
    UseJapaneseMessages();
    state = gtk_init_check(&argc, &argv) ? 1 : -1;
    if (state < 0) LogLine("the window system cannot be reached");
  }
  return state > 0;
}

void UseJapaneseToolkitTexts() {
  auto* translations = new wxTranslations;
  translations->SetLanguage(wxLANGUAGE_JAPANESE);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

}  // namespace platform::ui
