// delvox-text's options over the GNU-style reading: the last line end wins,
// and one record file at most.
#include "delvox_text/text_options.h"

namespace delvox::text {

TextOptions ReadTextOptions(const tool::GnuOptions& options, std::string_view native_line_end) {
  TextOptions text;
  text.line_end = native_line_end;
  for (const tool::GivenOption& given : options.given) {
    if (given.name == "totals") {
      text.form = TextForm::kTotals;
    } else {
      text.line_end = given.name == "crlf" ? "\r\n" : "\n";
    }
  }
  if (options.operands.size() > 1) {
    text.error = "extra operand '" + options.operands[1] + "'";
  } else if (!options.operands.empty()) {
    text.records = options.operands[0];
  }
  return text;
}

}  // namespace delvox::text
