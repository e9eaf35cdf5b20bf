// scanprobe: the scan program the main program starts for its scans.
#include "scanprobe/scanprobe_app.h"

int main(int argc, char** argv) { return RunScanprobe(argc, argv); }
