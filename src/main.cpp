// Delvox: converts a text of one integer per line, a start value followed by
// differences, into a file of 4-byte little-endian running totals.
#include "conversion_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) { delvox::RunProgram(delvox::platform::StartRealSystem(argc, argv)); }
