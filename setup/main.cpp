// quillsetup: clears the product's stale installer cache and runs the
// installer named in "information.ini" beside it.
#include "setup/setup_helper.h"

int main() { return SetupMain(); }
