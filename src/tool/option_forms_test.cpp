// The options of each companion are written once, in its option table, and
// again in every form that a user meets them: its --help, its manual page,
// its bash, zsh and fish completions, and the rows of the completion cases.
// Each form is held to the table here: an option of the table (its long
// name, its short letter where it has one, --help and --version) missing
// from a form fails, and so does an option that a form names and the table
// lacks. Each form is read only where it lists options, so that prose that
// mentions one ("--max=5", "delvox-check -q") is never taken for the list:
//
// - help: the lines of the help text that begin as GNU help lists options,
//   two spaces and a dash or six spaces and two dashes; of each, what comes
//   before the first double space ("-m, --max-count=N").
// - manual page (doc/PROGRAM.1): in its OPTIONS section, the tag after each
//   .TP, its font requests and escapes rendered; "--" alone is the end of
//   the options, not one of them.
// - bash (completions/bash/delvox): in _delvox_program, the branch of the
//   program: the words of options=(...), what it offers; and those of
//   arguments=(...), before each ":", which must be options of the table.
// - zsh (completions/zsh/_delvox): in the branch of the program, each line
//   after _arguments describes one option, braces expanded: its option, and those of
//   its exclusion list, which must be options of the table.
// - fish (completions/fish/PROGRAM.fish): the -s, -l and -o of each
//   "complete -c PROGRAM", and the options among the words of its -a, which
//   must be options of the table; and the option descriptions of each argparse, which
//   count the operands past the options and so must list every option too.
// - completion cases (tests/completions/completions.cases): some row of the
//   program names each option as a whole word, typed or offered (the word
//   before an "=" counts): a shell's completion of it is tested.
//
// Held to the table rather than made from it: each form says more than the
// table holds (what a value is, the shells' own conditions, the prose of the
// help and the page), and the completions install and run as they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "delvox_check/check_run.h"
#include "delvox_edit/edit_run.h"
#include "delvox_text/text_run.h"
#include "test_support.h"
#include "tool/run_tool.h"

namespace delvox::tool {
namespace {

using Options = std::set<std::string>;

/// The options that a program's table holds, as typed: "--max-count", "-m",
/// and --help and --version, which every companion takes.
Options TableOptions(const ProgramInfo& program) {
  Options options = {"--help", "--version"};
  for (const OptionRule& rule : program.options) {
    options.insert("--" + std::string(rule.name));
    if (rule.short_name != 0) options.insert(std::string("-") + rule.short_name);
  }
  return options;
}

/// What one form says of a program's options.
struct Form {
  std::string what;  // "the manual page doc/delvox-check.1 (...)"
  /// What it offers or documents: every option of the table must be here.
  Options listed;
  /// Everything it names as an option, the listed included: each must be an
  /// option of the table.
  Options named;

  void List(const std::string& option) {
    listed.insert(option);
    named.insert(option);
  }
};

void ExpectAgrees(const ProgramInfo& program, const Form& form) {
  const Options table = TableOptions(program);
  for (const std::string& option : table) {
    EXPECT_TRUE(form.listed.contains(option))
        << program.name << ": " << option << " is in the option table but missing from " << form.what;
  }
  for (const std::string& option : form.named) {
    EXPECT_TRUE(table.contains(option)) << program.name << ": " << form.what << " names " << option
                                        << ", which the option table lacks";
  }
}

std::string SourceFile(const std::string& path) {
  const std::string full = std::string(DELVOX_SOURCE_DIR) + "/" + path;
  EXPECT_TRUE(std::filesystem::is_regular_file(full)) << full << " is missing";
  return test::ReadWholeFile(full);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

/// Lines as a shell reads them: one ending in a backslash goes on in the
/// next. Each comes with the number of its first line.
std::vector<std::pair<std::size_t, std::string>> ShellLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> joined;
  bool continued = false;
  std::size_t number = 0;
  for (std::string line : Lines(text)) {
    ++number;
    const bool continues = line.ends_with('\\');
    if (continues) line.pop_back();
    if (continued) {
      joined.back().second += line;
    } else {
      joined.emplace_back(number, line);
    }
    continued = continues;
  }
  return joined;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

/// The options among the words of a text that lists them: a dash that
/// begins a word (after a blank, a comma or an opening bracket) and the
/// letters, digits and dashes after it ("-m, --max-count=N" gives -m and
/// --max-count). A dash alone, and "--" alone, name none.
std::vector<std::string> OptionWords(std::string_view text) {
  std::vector<std::string> options;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-' || (i > 0 && std::string_view(" \t,[({|").find(text[i - 1]) == std::string_view::npos)) {
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && IsNameCharacter(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word != "-" && word != "--") options.emplace_back(word);
    i = end;
  }
  return options;
}

/// The words of a shell command line as the command gets them: quotes
/// removed, a backslash outside single quotes taking the next character as
/// it is, unquoted braces expanded ("{-q,--quiet}'[x]'" gives "-q[x]" and
/// "--quiet[x]"), and a # that begins a word ending the line.
std::vector<std::string> ShellWords(std::string_view line) {
  struct Character {
    char c;
    bool quoted;
  };
  using Word = std::vector<Character>;
  std::vector<Word> words;
  Word word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\' && i + 1 < line.size()) {
        word.push_back({line[++i], true});
      } else {
        word.push_back({c, true});
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word.push_back({line[++i], true});
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      break;
    } else {
      word.push_back({c, false});
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);

  std::vector<std::string> expanded;
  auto expand = [&expanded](auto& self, const Word& w) -> void {
    std::size_t open = 0;
    while (open < w.size() && (w[open].c != '{' || w[open].quoted)) ++open;
    std::vector<std::size_t> commas;
    std::size_t close = open + 1;
    for (; close < w.size(); ++close) {
      if (w[close].quoted) continue;
      if (w[close].c == ',') commas.push_back(close);
      if (w[close].c == '}') break;
    }
    if (open >= w.size() || close >= w.size() || commas.empty()) {
      std::string plain;
      for (const Character& c : w) plain += c.c;
      expanded.push_back(plain);
      return;
    }
    commas.push_back(close);
    std::size_t from = open + 1;
    for (std::size_t comma : commas) {
      Word alternative(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(open));
      alternative.insert(alternative.end(), w.begin() + static_cast<std::ptrdiff_t>(from),
                         w.begin() + static_cast<std::ptrdiff_t>(comma));
      alternative.insert(alternative.end(), w.begin() + static_cast<std::ptrdiff_t>(close) + 1, w.end());
      self(self, alternative);
      from = comma + 1;
    }
  };
  for (const Word& w : words) expand(expand, w);
  return expanded;
}

/// The lines of the branch of a shell "case" whose pattern names the
/// program ("delvox-check)" or "a|delvox-check)"), up to the next pattern,
/// among lines.
std::vector<std::string> CaseBranch(const std::vector<std::string>& lines, std::string_view program) {
  std::vector<std::string> branch;
  bool inside = false;
  for (const std::string& line : lines) {
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t paren = line.find(')');
    if (start != std::string::npos && paren != std::string::npos && line[start] != '(' && line[start] != '#') {
      const std::string_view pattern = std::string_view(line).substr(start, paren - start);
      if (pattern.find_first_of(" \t\"'$=") == std::string_view::npos) {
        inside = false;
        std::size_t from = 0;
        while (from <= pattern.size()) {
          const std::size_t bar = std::min(pattern.find('|', from), pattern.size());
          if (pattern.substr(from, bar - from) == program) inside = true;
          from = bar + 1;
        }
        continue;
      }
    }
    if (inside) branch.push_back(line);
  }
  return branch;
}

// ---- The forms, each read as the comment at the top says.

Form HelpForm(const ProgramInfo& program) {
  Form form{"its --help text (the option lines)", {}, {}};
  for (const std::string& line : Lines(program.help)) {
    if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
    const std::size_t start = line.find('-');
    const std::size_t gap = line.find("  ", start);
    for (const std::string& option : OptionWords(std::string_view(line).substr(start, gap - start))) {
      form.List(option);
    }
  }
  return form;
}

/// Text with the escapes of a manual page rendered: \- is a dash, font
/// changes and zero-width marks are nothing, a special character is "?".
std::string Unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char escape = text[++i];
    // The name of a font, a special character or a string: one character,
    // (xx, or [...].
    auto skip_name = [&text, &i] {
      if (i + 1 >= text.size()) return;
      if (text[i + 1] == '(') {
        i = std::min(i + 3, text.size() - 1);
      } else if (text[i + 1] == '[') {
        const std::size_t close = text.find(']', i);
        i = close == std::string_view::npos ? text.size() - 1 : close;
      } else {
        ++i;
      }
    };
    switch (escape) {
      case 'f':
        skip_name();
        break;
      case '*':
        skip_name();
        plain += '?';
        break;
      case '(':
        i = std::min(i + 2, text.size() - 1);
        plain += '?';
        break;
      case '[': {
        const std::size_t close = text.find(']', i);
        i = close == std::string_view::npos ? text.size() - 1 : close;
        plain += '?';
        break;
      }
      case 'e':
        plain += '\\';
        break;
      case ' ':
      case '~':
        plain += ' ';
        break;
      case '&':
      case 'c':
      case '/':
      case ',':
      case '^':
      case '|':
        break;
      default:
        plain += escape;  // \- and \\ among them
    }
  }
  return plain;
}

/// A line of a manual page as it reads: a request's arguments, joined as
/// its macro joins them (.BR, .BI and the like with nothing between them,
/// .B and the others with a blank), escapes rendered; text as it stands.
std::string Rendered(std::string_view line) {
  if (!line.starts_with('.')) return Unescaped(line);
  const std::size_t blank = line.find(' ');
  const std::string_view macro = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  std::vector<std::string> arguments;
  std::string argument;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && i + 1 < rest.size()) {
      argument += c;
      argument += rest[++i];
      in_argument = true;
    } else if (quoted) {
      if (c != '"') {
        argument += c;
      } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
        argument += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && !in_argument) {
      quoted = true;
      in_argument = true;
    } else if (c == ' ') {
      if (in_argument) arguments.push_back(argument);
      argument.clear();
      in_argument = false;
    } else {
      argument += c;
      in_argument = true;
    }
  }
  if (in_argument) arguments.push_back(argument);
  const bool alternating = macro.size() == 3 && std::string_view("BIR").find(macro[1]) != std::string_view::npos &&
                           std::string_view("BIR").find(macro[2]) != std::string_view::npos;
  std::string joined;
  for (const std::string& a : arguments) {
    if (!joined.empty() && !alternating) joined += ' ';
    joined += a;
  }
  return Unescaped(joined);
}

Form ManualPageForm(const ProgramInfo& program) {
  const std::string path = "doc/" + std::string(program.name) + ".1";
  Form form{"the manual page " + path + " (the .TP tags of OPTIONS)", {}, {}};
  bool in_options = false;
  bool tag_next = false;
  for (const std::string& line : Lines(SourceFile(path))) {
    if (line.starts_with(".\\\"")) continue;
    if (line.starts_with(".SH ") || line == ".SH") {
      in_options = Rendered(line) == "OPTIONS";
      tag_next = false;
    } else if (in_options && tag_next) {
      for (const std::string& option : OptionWords(Rendered(line))) form.List(option);
      tag_next = false;
    } else if (in_options) {
      tag_next = line == ".TP" || line.starts_with(".TP ") || line == ".TQ";
    }
  }
  return form;
}

Form BashForm(const ProgramInfo& program) {
  const std::string path = "completions/bash/delvox";
  Form form{"the bash completion " + path + " (options=() and arguments=() of its branch in _delvox_program)", {}, {}};
  std::vector<std::string> function;
  bool inside = false;
  for (const std::string& line : Lines(SourceFile(path))) {
    if (line.starts_with("_delvox_program()")) {
      inside = true;
    } else if (inside && line == "}") {
      break;
    } else if (inside) {
      function.push_back(line);
    }
  }
  // The words of each NAME=(...) of the branch.
  auto list = [](const std::string& line, std::string_view name) {
    std::vector<std::string> words;
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
      if ((at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t') || line.compare(at + name.size(), 2, "=(") != 0) {
        continue;
      }
      const std::size_t open = at + name.size() + 2;
      const std::size_t close = line.find(')', open);
      for (std::string& word : ShellWords(std::string_view(line).substr(open, close - open))) {
        words.push_back(std::move(word));
      }
    }
    return words;
  };
  for (const std::string& line : CaseBranch(function, program.name)) {
    for (const std::string& word : list(line, "options")) {
      for (const std::string& option : OptionWords(word)) form.List(option);
    }
    for (const std::string& word : list(line, "arguments")) {
      for (const std::string& option : OptionWords(word.substr(0, word.find(':')))) form.named.insert(option);
    }
  }
  return form;
}

Form ZshForm(const ProgramInfo& program) {
  const std::string path = "completions/zsh/_delvox";
  Form form{"the zsh completion " + path + " (the _arguments descriptions of its branch)", {}, {}};
  bool in_arguments = false;
  for (const std::string& line : CaseBranch(Lines(SourceFile(path)), program.name)) {
    const bool continues = line.ends_with('\\');
    const std::vector<std::string> words = ShellWords(continues ? line.substr(0, line.size() - 1) : line);
    if (!in_arguments) {
      in_arguments = continues && !words.empty() && words[0] == "_arguments";
      continue;
    }
    in_arguments = continues;
    for (std::string_view described : words) {
      if (described.starts_with('(')) {
        const std::size_t close = std::min(described.find(')'), described.size());
        for (const std::string& option : OptionWords(described.substr(1, close - 1))) form.named.insert(option);
        described.remove_prefix(std::min(close + 1, described.size()));
      }
      while (described.starts_with('*') || described.starts_with('!')) described.remove_prefix(1);
      if (!described.starts_with('-') && !described.starts_with('+')) continue;  // an operand
      std::size_t end = 1;
      while (end < described.size() && IsNameCharacter(described[end])) ++end;
      std::string_view option = described.substr(0, end);
      // "--from-": the value follows in the same word; not part of the name.
      if (option.size() > 2 && option.ends_with('-')) option.remove_suffix(1);
      if (option != "-" && option != "--") form.List(std::string(option));
    }
  }
  return form;
}

Form FishForm(const ProgramInfo& program, const std::vector<std::pair<std::size_t, std::string>>& lines,
              const std::string& path) {
  Form form{"the fish completion " + path + " (its complete lines)", {}, {}};
  for (const auto& [number, line] : lines) {
    const std::vector<std::string> words = ShellWords(line);
    if (words.empty() || words[0] != "complete") continue;
    // complete's own options, and the value each takes, by their short name.
    const std::string_view with_value = "cslonadwp";
    auto short_of = [](std::string_view long_name) -> char {
      for (const auto& [name, letter] : {std::pair<std::string_view, char>{"command", 'c'},
                                         {"short-option", 's'},
                                         {"long-option", 'l'},
                                         {"old-option", 'o'},
                                         {"condition", 'n'},
                                         {"arguments", 'a'},
                                         {"description", 'd'},
                                         {"wraps", 'w'},
                                         {"path", 'p'}}) {
        if (name == long_name) return letter;
      }
      return 0;
    };
    std::string command;
    std::vector<std::pair<char, std::string>> values;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.starts_with("--")) {
        const std::size_t equals = word.find('=');
        const char letter = short_of(std::string_view(word).substr(2, equals - 2));
        if (letter == 0) continue;
        if (equals != std::string::npos) {
          values.emplace_back(letter, word.substr(equals + 1));
        } else if (i + 1 < words.size()) {
          values.emplace_back(letter, words[++i]);
        }
      } else if (word.starts_with('-')) {
        for (std::size_t j = 1; j < word.size(); ++j) {
          if (with_value.find(word[j]) == std::string_view::npos) continue;
          if (j + 1 < word.size()) {
            values.emplace_back(word[j], word.substr(j + 1));
          } else if (i + 1 < words.size()) {
            values.emplace_back(word[j], words[++i]);
          }
          break;
        }
      }
    }
    for (const auto& [letter, value] : values) {
      if (letter == 'c') command = value;
    }
    if (command != program.name) continue;
    for (const auto& [letter, value] : values) {
      if (letter == 'l') form.List("--" + value);
      if (letter == 's' || letter == 'o') form.List("-" + value);
      if (letter == 'a') {
        for (const std::string& candidate : ShellWords(value)) {
          if (!candidate.starts_with('-')) continue;
          for (const std::string& option : OptionWords(candidate)) form.named.insert(option);
        }
      }
    }
  }
  return form;
}

/// One form for each argparse of a fish completion: the options that it describes.
std::vector<Form> FishArgparseForms(const std::vector<std::pair<std::size_t, std::string>>& lines,
                                    const std::string& path) {
  std::vector<Form> forms;
  for (const auto& [number, line] : lines) {
    const std::vector<std::string> words = ShellWords(line);
    std::size_t i = 0;
    while (i < words.size() && (words[i] == "if" || words[i] == "and" || words[i] == "or" || words[i] == "not" ||
                                words[i] == "!" || words[i] == "begin")) {
      ++i;
    }
    if (i == words.size() || words[i] != "argparse") continue;
    Form form{
        "the fish completion " + path + " (the argparse descriptions of line " + std::to_string(number) + ")", {}, {}};
    // argparse's own options first, four of which take a value.
    for (++i; i < words.size() && words[i].starts_with('-') && words[i] != "--"; ++i) {
      for (std::string_view takes_value :
           {"-n", "--name", "-x", "--exclusive", "-N", "--min-args", "-X", "--max-args"}) {
        if (words[i] == takes_value) ++i;
      }
    }
    for (; i < words.size() && words[i] != "--"; ++i) {
      // [SHORT/]LONG, or SHORT alone, then what its value is.
      const std::string described = words[i].substr(0, words[i].find_first_of("=!#"));
      if (described.size() > 2 && (described[1] == '/' || described[1] == '-')) {
        form.List(std::string("-") + described[0]);
        form.List("--" + described.substr(2));
      } else if (described.size() == 1) {
        form.List("-" + described);
      } else {
        form.List("--" + described);
      }
    }
    forms.push_back(form);
  }
  return forms;
}

// ---- One row a program.

struct Companion {
  const char* name;
  const ProgramInfo* program;
};

void PrintTo(const Companion& c, std::ostream* out) { *out << c.name; }

class OptionForms : public ::testing::TestWithParam<Companion> {};

TEST_P(OptionForms, HelpListsTheTable) { ExpectAgrees(*GetParam().program, HelpForm(*GetParam().program)); }

TEST_P(OptionForms, ManualPageListsTheTable) { ExpectAgrees(*GetParam().program, ManualPageForm(*GetParam().program)); }

TEST_P(OptionForms, BashCompletionOffersTheTable) { ExpectAgrees(*GetParam().program, BashForm(*GetParam().program)); }

TEST_P(OptionForms, ZshCompletionOffersTheTable) { ExpectAgrees(*GetParam().program, ZshForm(*GetParam().program)); }

TEST_P(OptionForms, FishCompletionOffersTheTable) {
  const ProgramInfo& program = *GetParam().program;
  const std::string path = "completions/fish/" + std::string(program.name) + ".fish";
  const auto lines = ShellLines(SourceFile(path));
  ExpectAgrees(program, FishForm(program, lines, path));
  for (const Form& form : FishArgparseForms(lines, path)) ExpectAgrees(program, form);
}

TEST_P(OptionForms, CompletionCasesExerciseEveryOption) {
  const ProgramInfo& program = *GetParam().program;
  const std::string path = "tests/completions/completions.cases";
  Options named;
  for (std::string_view row : Lines(SourceFile(path))) {
    if (row.empty() || row.starts_with('#')) continue;
    // "[bash zsh] ": the shells that the row holds for.
    if (row.starts_with('[')) row.remove_prefix(std::min(row.find("] ") + 2, row.size()));
    const std::size_t tab = row.find("<TAB>");
    if (tab == std::string_view::npos) continue;
    const std::vector<std::string> typed = ShellWords(row.substr(0, tab));
    if (typed.empty() || typed[0] != program.name) continue;
    std::vector<std::string> words(typed.begin() + 1, typed.end());
    for (std::string& offered : ShellWords(row.substr(tab + 5))) words.push_back(std::move(offered));
    for (const std::string& word : words) {
      if (word.starts_with('-')) named.insert(word.substr(0, word.find('=')));
    }
  }
  for (const std::string& option : TableOptions(program)) {
    EXPECT_TRUE(named.contains(option)) << program.name << ": no row of " << path << " names " << option
                                        << ", typed or offered";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, OptionForms,
                         ::testing::Values(Companion{"DelvoxText", &text::kProgram},
                                           Companion{"DelvoxCheck", &check::kProgram},
                                           Companion{"DelvoxEdit", &edit::kProgram}),
                         test::ByName());

}  // namespace
}  // namespace delvox::tool
