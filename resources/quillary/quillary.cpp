/*
 * Joins the eight area modules into one that has no tables of its own, only a name, the
 * embedded-file finder and the parts list.
 */
#include "resources/quillary/quillary.h"

#include "resources/embedded.h"

namespace resources {

const platform::ui::res::Module& QuillaryResources() {
  using platform::ui::res::Module;
  static const Module* const parts[] = {
      &FrameResources(), &StartupResources(), &DialogResources(), &BrowserResources(),
      &ViewResources(),  &TreeResources(),    &OcrResources(),  &PrintResources()};
  static const Module module{"quillary", {}, {}, {}, {}, {}, &FindEmbeddedFile, parts};
  return module;
}

}  // namespace resources
