// delvox-check: where and why delvox would refuse the lines of a text.
#include "delvox_check/check_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  delvox::platform::System& system = delvox::platform::StartRealSystem(argc, argv);
  system.ExitProcess(delvox::check::RunDelvoxCheck(system, argc, argv));
}
