/*
 * Supplies a named module whose tables are empty, with just the embedded-file finder filled in.
 */
#include "resources/embedded.h"
#include "resources/quillary/quillary.h"

namespace resources {

const platform::ui::res::Module& TreeResources() {
  static const platform::ui::res::Module module{"quillary-tree", {}, {}, {}, {}, {}, &FindEmbeddedFile};
  return module;
}

}  // namespace resources
