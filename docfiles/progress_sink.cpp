/*
 * Holds the one progress display factory of the program in a function-local static, empty until
 * one is installed.
 */
#include "docfiles/progress_sink.h"

namespace {

ProgressSinkFactory& InstalledFactory() {
  static ProgressSinkFactory factory;
  return factory;
}

}  // namespace

void SetProgressSinkFactory(ProgressSinkFactory factory) {
  InstalledFactory() = std::move(factory);
}

const ProgressSinkFactory& GetProgressSinkFactory() { return InstalledFactory(); }
