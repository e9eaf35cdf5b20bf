#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {

const platform::ui::res::Module& DialogResources() {
  static const platform::ui::res::Module module{"quillary-dialogs", {}, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
