// delvox-text: a record file of delvox back to the text that makes it.
#include "delvox_text/text_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  delvox::platform::System& system = delvox::platform::StartRealSystem(argc, argv);
  system.ExitProcess(delvox::text::RunDelvoxText(system, argc, argv));
}
