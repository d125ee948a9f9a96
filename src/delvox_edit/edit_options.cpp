// delvox-edit's options over the GNU-style reading: one record file, and a
// text to save from instead of an editor.
#include "delvox_edit/edit_options.h"

namespace delvox::edit {

EditOptions ReadEditOptions(const tool::GnuOptions& options) {
  EditOptions edit;
  for (const tool::GivenOption& given : options.given) {
    if (given.name == "from") edit.from = given.value;
    if (given.name == "accept-notes") edit.accept_notes = true;
    if (given.name == "totals") edit.form = TextForm::kTotals;
  }
  if (options.operands.empty()) {
    edit.error = "missing operand";
  } else if (options.operands.size() > 1) {
    edit.error = "extra operand '" + options.operands[1] + "'";
  } else if (options.operands[0].empty()) {
    edit.error = "RECORDS is an empty name";
  } else if (edit.from && edit.from->empty()) {
    edit.error = "TEXT is an empty name";
  } else {
    edit.records = options.operands[0];
  }
  return edit;
}

}  // namespace delvox::edit
