/*
 * Holds the program's one OutputHooks object, built on first use and shared by reference.
 */
#include "app/output_hooks.h"

OutputHooks& TheOutputHooks() {
  static OutputHooks hooks;
  return hooks;
}
