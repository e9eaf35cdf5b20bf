#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {
namespace {
using namespace platform::ui::res;

constexpr Image kImages[] = {
    // The generic document: a file type without an icon of its own.
    {229, ImageKind::Icon, "views_icon_229.png"},
};

}  // namespace

const Module& ViewResources() {
  static const Module module{"quillary-views", {}, {}, {}, {}, kImages, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
