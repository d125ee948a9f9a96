// Reads the case tables.
#include "case_table.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "conversion_run.h"
#include "delvox_check/check_run.h"
#include "delvox_edit/edit_run.h"
#include "delvox_text/text_run.h"
#include "hex_digits.h"
#include "test_support.h"

namespace delvox::e2e {

// Each Add appends one piece in order; Matches, Literal and Describe all walk the pieces in that
// same order, so a value written "a"+native("b") keeps "a" before "b".
void Expected::AddLiteral(const std::string& bytes) { pieces_.push_back({Piece::kLiteral, bytes, ""}); }

void Expected::AddNative(const std::string& text) { pieces_.push_back({Piece::kNative, text, ""}); }

void Expected::AddReport(const std::string& kind, const std::string& message) {
  pieces_.push_back({Piece::kReport, kind, message});
}

// Walks actual with one cursor: each piece must match at the cursor and moves it past what it
// took, and nothing may be left over at the end. The module name gets ".exe" only for Windows,
// since a report names the running module.
bool Expected::Matches(const std::string& actual, const std::string& program, TargetSystem system) const {
  const std::string module = program + (system == TargetSystem::kWindows ? ".exe" : "");
  std::string expected;
  std::size_t at = 0;
  for (const Piece& piece : pieces_) {
    // A literal piece is compared byte for byte on every system.
    if (piece.kind == Piece::kLiteral) {
      expected = piece.text;
    } else if (piece.kind == Piece::kNative) {
      // A native piece turns each LF into CR LF on Windows only: native("a\nb") expects "a\r\nb"
      // there and "a\nb" on Linux.
      expected.clear();
      for (char c : piece.text) expected += c == '\n' && system == TargetSystem::kWindows ? "\r\n" : std::string(1, c);
    } else {
      // "Exception <kind> in module <module> at <8 hex digits>.\r\n<message>\r\n", then CR LF.
      const std::string head = "Exception " + piece.text + " in module " + module + " at ";
      const std::string tail = ".\r\n" + piece.message + "\r\n\r\n";
      // A report is checked in three parts: the fixed head, eight address digits that vary from
      // run to run, then the fixed tail.
      if (actual.compare(at, head.size(), head) != 0) return false;
      at += head.size();
      // Accepts 0-9 and A-F only: isxdigit lets a-f through, and islower then refuses them, so
      // "0040A1FF" passes and "0040a1ff" does not. Running past the end of actual also fails.
      for (int digit = 0; digit < 8; ++digit, ++at) {
        if (at >= actual.size() || !std::isxdigit(static_cast<unsigned char>(actual[at])) ||
            std::islower(static_cast<unsigned char>(actual[at]))) {
          return false;
        }
      }
      // After the digits the tail is compared by the common check below, like any other piece.
      expected = tail;
    }
    if (actual.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
  }
  // Trailing bytes in actual beyond every piece make the match fail.
  return at == actual.size();
}

// Only a value made wholly of literal pieces gives bytes; one native, report, help or version
// piece makes it nullopt. No pieces give an empty string, not nullopt.
std::optional<std::string> Expected::Literal() const {
  std::string bytes;
  for (const Piece& piece : pieces_) {
    if (piece.kind != Piece::kLiteral) return std::nullopt;
    bytes += piece.text;
  }
  return bytes;
}

// Writes the value back in table syntax for a failure report: literal "a\n" then native("b") reads
// "a\n"+native("b"). Escapes are \r, \n and \xHH without braces, and an empty value shows as "".
std::string Expected::Describe() const {
  std::string text;
  for (const Piece& piece : pieces_) {
    if (!text.empty()) text += "+";
    if (piece.kind == Piece::kReport) {
      text += "report(" + piece.text + " \"" + piece.message + "\")";
      continue;
    }
    text += piece.kind == Piece::kNative ? "native(\"" : "\"";
    for (char byte : piece.text) {
      const auto c = static_cast<unsigned char>(byte);
      if (c == '\r') {
        text += "\\r";
      } else if (c == '\n') {
        text += "\\n";
      } else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
        text += static_cast<char>(c);
      } else {
        text += "\\x";
        text += kHexDigits[c >> 4];
        text += kHexDigits[c & 15];
      }
    }
    text += piece.kind == Piece::kNative ? "\")" : "\"";
  }
  return text.empty() ? "\"\"" : text;
}

namespace {

/// The programs' long texts, taken from the programs themselves, so that an
/// edit of the help or a new version changes no table.
const tool::ProgramInfo* Companion(const std::string& program) {
  // Unknown names give nullptr, which Piece turns into a table error.
  if (program == "delvox-text") return &text::kProgram;
  if (program == "delvox-check") return &check::kProgram;
  if (program == "delvox-edit") return &edit::kProgram;
  return nullptr;
}

// The banner's line ends are CR LF on every system, so it is a literal piece and not a native one.
std::string Banner() {
  std::string bytes;
  for (std::string_view line : kBanner) bytes.append(line).append("\r\n");
  return bytes;
}

/// A token of a table line: a bare word, a quoted string (its escapes
/// resolved), or one of ( ) +.
struct Token {
  // kOpen, kClose and kPlus stand for single characters; kString holds the string with its escapes
  // already resolved.
  enum Kind { kWord, kString, kOpen, kClose, kPlus } kind;
  std::string text;
};

// A cursor over one table line; each read moves position_ forward, and any fault throws, naming
// the line's number.
class Line {
 public:
  Line(std::string text, int number) : text_(std::move(text)), number_(number) {}

  // Throws rather than returning, so a table error unwinds to ReadCaseTables, which turns it into
  // one reported case.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("line " + std::to_string(number_) + ": " + what);
  }

  // Skips blanks as a side effect, so every later read starts at a non-blank.
  bool AtEnd() {
    SkipBlanks();
    return position_ >= text_.size();
  }

  /// The rest of the line after one blank, as it stands.
  std::string Rest() {
    // Only one blank is dropped: "why  two" keeps " two" with its leading space.
    if (position_ < text_.size() && text_[position_] == ' ') ++position_;
    std::string rest = text_.substr(position_);
    position_ = text_.size();
    return rest;
  }

  // A word ends at a blank or at any of ( ) + ", so native("a") splits into the word native, an
  // open, the string "a" and a close.
  Token Next() {
    if (AtEnd()) Fail("more expected");
    const char c = text_[position_];
    if (c == '(' || c == ')' || c == '+') {
      ++position_;
      return {c == '(' ? Token::kOpen : c == ')' ? Token::kClose : Token::kPlus, std::string(1, c)};
    }
    if (c == '"') return {Token::kString, QuotedString()};
    const std::size_t start = position_;
    while (position_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[position_])) &&
           std::string("()+\"").find(text_[position_]) == std::string::npos) {
      ++position_;
    }
    return {Token::kWord, text_.substr(start, position_ - start)};
  }

  // Looks ahead by saving and restoring position_; the blanks that AtEnd skipped stay skipped.
  bool NextIs(Token::Kind kind) {
    if (AtEnd()) return false;
    const std::size_t saved = position_;
    const bool is = Next().kind == kind;
    position_ = saved;
    return is;
  }

  std::string Word() {
    Token token = Next();
    if (token.kind != Token::kWord) Fail("a word expected, not '" + token.text + "'");
    return token.text;
  }

  // Base 0 lets stol read "0x10" as 16 and "010" as 8; the whole word must be used, so "12a"
  // fails, and an out-of-range or non-numeric word fails the same way.
  long Number() {
    const std::string word = Word();
    std::size_t used = 0;
    long value = 0;
    try {
      value = std::stol(word, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != word.size()) Fail("a number expected, not '" + word + "'");
    return value;
  }

  /// piece ( "+" piece )*, where a piece is a word, a string, records(N ...),
  /// repeat(N value), native(value), report(KIND value), help(PROGRAM),
  /// version(PROGRAM) or banner.
  Expected Value() {
    // A value is one piece or several joined by +, each appended in turn to the same Expected.
    Expected value;
    Piece(value);
    while (NextIs(Token::kPlus)) {
      Next();
      Piece(value);
    }
    return value;
  }

  /// A value that holds bytes only: names, arguments, file contents.
  std::string Bytes() {
    // Names, arguments and file contents are bytes sent to the program, so a piece that varies by
    // system is refused here.
    std::optional<std::string> bytes = Value().Literal();
    if (!bytes) Fail("only bytes that are the same on every system can stand here");
    return *bytes;
  }

 private:
  void SkipBlanks() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
  }

  void Piece(Expected& value) {
    Token token = Next();
    // A bare banner with no parenthesis after it is the banner text; banner( falls through to the
    // check for unknown values.
    if (token.kind == Token::kWord && token.text == "banner" && !NextIs(Token::kOpen)) {
      value.AddLiteral(Banner());
      return;
    }
    // A bare word not followed by ( is taken as literal bytes: stdout hello expects exactly
    // "hello".
    if (token.kind == Token::kString || (token.kind == Token::kWord && !NextIs(Token::kOpen))) {
      value.AddLiteral(token.text);
      return;
    }
    if (token.kind != Token::kWord) Fail("a value expected, not '" + token.text + "'");
    Next();  // the opening parenthesis
    if (token.text == "records") {
      std::string bytes;
      while (!NextIs(Token::kClose)) {
        // Each number becomes four bytes, least significant first: 258 gives 02 01 00 00. A
        // missing ')' makes Number reach the end of the line and fail.
        const auto record = static_cast<unsigned long>(Number());
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((record >> shift) & 0xFF));
      }
      value.AddLiteral(bytes);
    } else if (token.text == "repeat") {
      // A count of zero or less yields no bytes.
      const long count = Number();
      const std::string once = Bytes();
      std::string bytes;
      for (long i = 0; i < count; ++i) bytes += once;
      value.AddLiteral(bytes);
    } else if (token.text == "native") {
      value.AddNative(Bytes());
    } else if (token.text == "report") {
      const std::string kind = Word();
      value.AddReport(kind, Bytes());
    } else if (token.text == "help" || token.text == "version") {
      // help is the usage line, an LF, then the help text, added as native so that each LF becomes
      // the system's line end.
      const std::string program = Word();
      const tool::ProgramInfo* info = Companion(program);
      if (info == nullptr) Fail(token.text + "(...) of delvox-text or delvox-check, not " + program);
      // --help: the usage line, an empty line, the help; LF is the system's
      // line end in both.
      value.AddNative(token.text == "help" ? std::string(info->usage) + "\n" + std::string(info->help)
                                           : test::VersionText(info->name));
    } else {
      Fail("unknown value " + token.text + "(...)");
    }
    // Every parenthesised piece must close here, so records(1 2 is refused.
    if (Next().kind != Token::kClose) Fail("')' expected after " + token.text + "(...");
  }

  // Escapes are \r, \n, \t, \0, \\, \" and \x with exactly two hex digits: "\x0a" gives byte 10.
  // Any other escape, or a line ending inside the string, fails.
  std::string QuotedString() {
    std::string bytes;
    ++position_;  // the opening quote
    while (position_ < text_.size() && text_[position_] != '"') {
      char c = text_[position_++];
      if (c != '\\') {
        bytes += c;
        continue;
      }
      if (position_ >= text_.size()) Fail("unfinished escape");
      c = text_[position_++];
      switch (c) {
        case 'r':
          bytes += '\r';
          break;
        case 'n':
          bytes += '\n';
          break;
        case 't':
          bytes += '\t';
          break;
        case '0':
          bytes += '\0';
          break;
        case '\\':
          bytes += '\\';
          break;
        case '"':
          bytes += '"';
          break;
        case 'x': {
          if (position_ + 2 > text_.size()) Fail("\\x needs two hexadecimal digits");
          const std::string digits = text_.substr(position_, 2);
          if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
              !std::isxdigit(static_cast<unsigned char>(digits[1]))) {
            Fail("\\x needs two hexadecimal digits");
          }
          // The digits were checked above, so stoi always succeeds here.
          bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
          position_ += 2;
          break;
        }
        default:
          Fail(std::string("unknown escape \\") + c);
      }
    }
    if (position_ >= text_.size()) Fail("unfinished string");
    ++position_;  // the closing quote
    return bytes;
  }

  std::string text_;
  int number_;
  std::size_t position_ = 0;
};

/// key or key.linux / key.windows
struct Key {
  std::string name;
  std::optional<TargetSystem> system;
};

// Splits at the first dot: "stdout.windows" gives stdout for Windows, and "stdout.x.y" fails on
// the system "x.y".
Key SplitKey(const std::string& word, const Line& line) {
  const std::size_t dot = word.find('.');
  if (dot == std::string::npos) return {word, std::nullopt};
  const std::string system = word.substr(dot + 1);
  if (system == "linux") return {word.substr(0, dot), TargetSystem::kLinux};
  if (system == "windows") return {word.substr(0, dot), TargetSystem::kWindows};
  // Fail never returns, so this function needs no return at its end.
  line.Fail("unknown system '" + system + "'");
}

// A key with no system fills both; one with a suffix fills only that system's slot, leaving the
// other slots as they were.
template <typename T>
void Set(PerSystem<T>& value, const std::optional<TargetSystem>& system, T item) {
  if (!system) {
    value.both = std::move(item);
  } else if (*system == TargetSystem::kLinux) {
    value.linux_only = std::move(item);
  } else {
    value.windows_only = std::move(item);
  }
}

void ReadLine(Case& c, Line& line) {
  const Key key = SplitKey(line.Word(), line);
  const std::string& k = key.name;
  const bool per_system = k == "status" || k == "stdout" || k == "stderr" || k == "tty-shows" || k == "after";
  if (key.system && !per_system) line.Fail("'" + k + "' is the same on every system");
  if (k == "why") {
    c.why = line.Rest();
  } else if (k == "only") {
    const std::string system = line.Word();
    if (system != "linux" && system != "windows") line.Fail("only linux or windows");
    c.only = system == "linux" ? TargetSystem::kLinux : TargetSystem::kWindows;
    c.only_because = line.Rest();
  } else if (k == "file") {
    // A file line is a path, its content, and optionally "size N".
    Preparation setup{Preparation::kFile, line.Bytes(), "", 0, -1};
    setup.bytes = line.Bytes();
    if (!line.AtEnd()) {
      if (line.Word() != "size") line.Fail("'size N' expected after a file's content");
      setup.size = line.Number();
    }
    c.setup.push_back(setup);
  } else if (k == "dir") {
    c.setup.push_back({Preparation::kDirectory, line.Bytes(), "", 0, -1});
  } else if (k == "link" || k == "symlink") {
    Preparation setup{k == "link" ? Preparation::kHardLink : Preparation::kSymbolicLink, line.Bytes(), "", 0, -1};
    setup.bytes = line.Bytes();
    c.setup.push_back(setup);
  } else if (k == "mode") {
    Preparation setup{Preparation::kMode, line.Bytes(), "", 0, -1};
    const std::string octal = line.Word();
    // The mode is read as octal: 644 gives 420.
    setup.mode = static_cast<unsigned>(std::stoul(octal, nullptr, 8));
    c.setup.push_back(setup);
  } else if (k == "as") {
    if (line.Word() != "nobody") line.Fail("'as nobody' is the only user");
    c.as_nobody = true;
  } else if (k == "stdin") {
    c.standard_input = line.Bytes();
  } else if (k == "stdin-from") {
    c.standard_input_from = line.Word();
    if (c.standard_input_from != "closed" && c.standard_input_from != "file" && c.standard_input_from != "tty") {
      line.Fail("unknown stdin-from " + c.standard_input_from);
    }
    if (c.standard_input_from == "file") c.standard_input_name = line.Bytes();
  } else if (k == "tty") {
    c.tty = line.Bytes();
  } else if (k == "stdout-to") {
    c.standard_output = line.Word();
    // regex_match needs the whole word to match one choice, so "pipes" is refused.
    static const std::regex kinds("pipe|terminal|closed|broken-pipe|file|existing|append|read-write|read-only|device");
    if (!std::regex_match(c.standard_output, kinds)) line.Fail("unknown stdout-to " + c.standard_output);
    if (!line.AtEnd()) c.standard_output_name = line.Bytes();
  } else if (k == "stderr-to") {
    c.standard_error = line.Word();
    static const std::regex kinds("pipe|stdout|closed|file|append|device");
    if (!std::regex_match(c.standard_error, kinds)) line.Fail("unknown stderr-to " + c.standard_error);
    if (!line.AtEnd()) c.standard_error_name = line.Bytes();
  } else if (k == "env") {
    const std::string name = line.Word();
    c.environment.push_back(name + "=" + line.Bytes());
  } else if (k == "limit") {
    if (line.Word() != "file-size") line.Fail("'limit file-size N' is the only limit");
    c.file_size_limit = line.Number();
  } else if (k == "run") {
    c.program = line.Word();
    if (c.program != "delvox" && c.program != "delvox-text" && c.program != "delvox-check" &&
        c.program != "delvox-edit") {
      line.Fail("unknown program " + c.program);
    }
    while (!line.AtEnd()) c.arguments.push_back(line.Bytes());
  } else if (k == "raw") {
    c.program = "delvox";
    c.raw_command_line = line.Rest();
    // A raw line fixes the program to delvox and limits the case to Windows, replacing any earlier
    // only line.
    c.only = TargetSystem::kWindows;
    c.only_because = "a command line as one text is Windows' way";
  } else if (k == "status") {
    Set(c.status, key.system, static_cast<int>(line.Number()));
  } else if (k == "stdout") {
    Set(c.out, key.system, line.Value());
  } else if (k == "stderr") {
    Set(c.err, key.system, line.Value());
  } else if (k == "tty-shows") {
    Set(c.tty_shows, key.system, line.Value());
  } else if (k == "after") {
    const std::string name = line.Bytes();
    std::optional<Expected> bytes;
    if (line.NextIs(Token::kWord)) {
      // The copy probes ahead without moving line: only a lone absent means no bytes expected,
      // while absent+"x" is still read as the value "absentx".
      Line probe = line;
      if (probe.Word() == "absent" && probe.AtEnd()) {
        line.Word();
      } else {
        bytes = line.Value();
      }
    } else {
      bytes = line.Value();
    }
    Set(c.after[name], key.system, bytes);
  } else {
    line.Fail("unknown key '" + k + "'");
  }
  // Each line must be used up, so a key given extra words is refused rather than ignored.
  if (!line.AtEnd()) line.Fail("unexpected '" + line.Rest() + "' at the end");
}

void ReadTable(const std::string& path, std::vector<Case>& cases) {
  // Binary mode keeps a CR at each line's end; SkipBlanks treats it as a blank, so tables with CR
  // LF ends read the same.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  int number = 0;
  for (std::string text; std::getline(file, text);) {
    ++number;
    Line line(text, number);
    // A blank line, or one whose first non-blank is #, is skipped.
    if (line.AtEnd() || text.find_first_not_of(" \t") == text.find('#')) continue;
    // Only a leading space marks a case's line; an unindented line must open a new case.
    const bool indented = text[0] == ' ';
    if (!indented) {
      if (line.Word() != "case") line.Fail("'case NAME' expected at the start of a line");
      Case c;
      c.name = line.Word();
      c.line = number;
      if (!std::regex_match(c.name, std::regex("[A-Za-z][A-Za-z0-9]*"))) line.Fail("a case name is letters and digits");
      // cases holds every table read so far, so a name may not repeat across tables either.
      for (const Case& other : cases) {
        if (other.name == c.name) line.Fail("a second case " + c.name);
      }
      cases.push_back(c);
      continue;
    }
    if (cases.empty()) line.Fail("a case's lines come after 'case NAME'");
    ReadLine(cases.back(), line);
  }
  // Checks that need the whole case run after the last line: each case must run a program, and a
  // tty-shows line needs a tty.
  for (Case& c : cases) {
    if (c.program.empty()) throw std::runtime_error(path + ": case " + c.name + " has no run or raw line");
    // Standard input from a tty implies a tty, empty unless a tty line gave it input.
    if (c.standard_input_from == "tty" && !c.tty) c.tty = "";
    if (!c.tty && (c.tty_shows.both || c.tty_shows.linux_only || c.tty_shows.windows_only)) {
      throw std::runtime_error(path + ": case " + c.name + " says what its tty shows, but has no tty");
    }
  }
}

}  // namespace

// Reads each table into one list in path order.
std::vector<Case> ReadCaseTables(const std::vector<std::string>& paths) {
  std::vector<Case> cases;
  for (const std::string& path : paths) {
    try {
      ReadTable(path, cases);
    } catch (const std::exception& failure) {
      // On any failure the cases read so far are dropped and a single case named TableIsReadable
      // carries the error, so a broken table stops the whole run.
      Case broken;
      broken.name = "TableIsReadable";
      broken.error = path + ": " + failure.what();
      return {broken};
    }
  }
  return cases;
}

}  // namespace delvox::e2e
