// Bytes written so that a person, or a tool that reads the line, sees each
// one: the form of delvox-check's quotes and of the tests' reports.
#pragma once

#include <string>
#include <string_view>

#include "hex_digits.h"

namespace delvox {

/// Appends bytes with printable ASCII as it is, a tab as \t, a CR as \r and
/// every other byte as \x{HH}. The braces keep an escape from running into a
/// hexadecimal digit after it, and \ and " are escaped too: a backslash then
/// always starts an escape, and no double quote is left for an editor's error
/// format to take for the quotes around a file name.
inline void AppendVisible(std::string& text, std::string_view bytes) {
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      text += byte;
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text += "\\x{";
      text += kHexDigits[c >> 4];
      text += kHexDigits[c & 15];
      text += '}';
    }
  }
}

inline std::string VisibleBytes(std::string_view bytes) {
  std::string text;
  AppendVisible(text, bytes);
  return text;
}

}  // namespace delvox
