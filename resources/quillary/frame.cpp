#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {

const platform::ui::res::Module& FrameResources() {
  static const platform::ui::res::Module module{"quillary-frame", {}, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
