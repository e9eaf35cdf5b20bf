#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {

const platform::ui::res::Module& BrowserResources() {
  static const platform::ui::res::Module module{"quillary-browser", {}, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
