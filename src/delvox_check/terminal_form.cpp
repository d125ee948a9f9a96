// The colours and the excerpt lines.
#include "delvox_check/terminal_form.h"

#include <algorithm>

#include "visible_bytes.h"

namespace delvox::check {

namespace {

/// The most columns of visible bytes shown on each side of the culprit, so
/// that the excerpt fits an ordinary terminal's width.
constexpr std::size_t kShownWidth = 30;

std::size_t VisibleWidth(char byte) { return VisibleBytes(std::string_view(&byte, 1)).size(); }

}  // namespace

void AppendPainted(std::string& text, std::string_view words, Paint paint, bool colour) {
  if (!colour) {
    text += words;
    return;
  }
  // gcc's own colours: locus bold, error bold red, note bold cyan, caret bold
  // green.
  static constexpr std::string_view kCodes[] = {"01", "01;31", "01;36", "01;32"};
  text.append("\x1B[").append(kCodes[static_cast<int>(paint)]).append("m\x1B[K");
  text.append(words);
  text.append("\x1B[m\x1B[K");
}

std::vector<std::string> ExcerptLines(const Finding& finding, bool colour) {
  const std::string& bytes = finding.excerpt;
  if (finding.column < finding.excerpt_column || finding.column - finding.excerpt_column > bytes.size()) return {};
  const auto culprit = static_cast<std::size_t>(finding.column - finding.excerpt_column);
  std::size_t begin = culprit;
  for (std::size_t width = 0; begin > 0 && width + VisibleWidth(bytes[begin - 1]) <= kShownWidth; --begin) {
    width += VisibleWidth(bytes[begin - 1]);
  }
  // The culprit itself, when it is a byte and not the end of the line, is
  // always shown.
  const std::size_t after = std::min(culprit + 1, bytes.size());
  std::size_t end = after;
  for (std::size_t width = 0; end < bytes.size() && width + VisibleWidth(bytes[end]) <= kShownWidth; ++end) {
    width += VisibleWidth(bytes[end]);
  }
  const bool cut_before = finding.excerpt_column > 1 || begin > 0;
  const bool cut_after = finding.excerpt_continues || end < bytes.size();

  const std::string number = std::to_string(finding.line);
  const std::size_t margin = std::max<std::size_t>(5, number.size() + 1);
  std::string shown = cut_before ? "..." : "";
  AppendVisible(shown, std::string_view(bytes).substr(begin, culprit - begin));
  const std::size_t caret_at = shown.size();
  const std::string culprit_shown = VisibleBytes(std::string_view(bytes).substr(culprit, after - culprit));

  std::string excerpt = std::string(margin - number.size(), ' ') + number + " | " + shown;
  AppendPainted(excerpt, culprit_shown, Paint::kCaret, colour && !culprit_shown.empty());
  AppendVisible(excerpt, std::string_view(bytes).substr(after, end - after));
  if (cut_after) excerpt += "...";

  std::string caret = std::string(margin, ' ') + " | " + std::string(caret_at, ' ');
  // Built in place: "^" + std::string draws a false -Wrestrict warning from
  // GCC 12 at -O3.
  std::string marks(std::max<std::size_t>(culprit_shown.size(), 1), '~');
  marks[0] = '^';
  AppendPainted(caret, marks, Paint::kCaret, colour);
  return {excerpt, caret};
}

}  // namespace delvox::check
