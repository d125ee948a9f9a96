// One editing session of a record file, from the refusals before anything
// changes to the one place where it ends.
#pragma once

#include "delvox_edit/edit_options.h"
#include "delvox_edit/record_save.h"
#include "tool/tool_output.h"

namespace delvox::edit {

/// Edits options.records in the user's editor, or saves --from's text into
/// it; messages and findings on standard error, the question on the
/// terminal. The status: kSavedOrUnchanged, kNothingSaved, or 128 + N after
/// signal N, which ExitProcess turns into the end by that signal.
int RunSession(EditSystem& on, tool::Messages& messages, EditOptions options);

}  // namespace delvox::edit
