// delvox-edit: edit a record file of delvox as text, in the user's editor.
#include "delvox_edit/edit_run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  delvox::platform::System& system = delvox::platform::StartRealSystem(argc, argv);
  system.ExitProcess(delvox::edit::RunDelvoxEdit(system, delvox::platform::RealSaveFiles(),
                                                 delvox::platform::RealEditSession(), argc, argv));
}
