#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {

const platform::ui::res::Module& ViewResources() {
  static const platform::ui::res::Module module{"quillary-views", {}, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
