#include "common/text_fit.h"

#include "platform/text/cp932.h"
#include "platform/ui/draw.h"
#include "platform/ui/winuser.h"

SIZE FitTextToWidth(wxDC& dc, int width, const std::string& text, std::string& head,
                    std::string& rest) {
  head.clear();
  rest.clear();
  size_t fitting = 0;
  SIZE fittingSize{0, 0};
  for (size_t end = 0; end < text.size();) {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(text[end]))) {
      if (end + 1 >= text.size()) break;  // a lead byte without its trail byte
      end += 2;
    } else {
      end += 1;
    }
    const SIZE size = platform::ui::GetTextExtent(dc, std::string_view(text).substr(0, end));
    if (size.cx > width) break;
    fitting = end;
    fittingSize = size;
  }
  if (fitting == 0) return SIZE{0, 0};
  head = text.substr(0, fitting);
  rest = text.substr(fitting);
  return fittingSize;
}

bool CanDrawTextInRect(const RECT& rect, UINT format) {
  constexpr UINT kBoth = DT_WORDBREAK | DT_EDITCONTROL;
  return !((format & kBoth) == kBoth && rect.right - rect.left < 30);
}
