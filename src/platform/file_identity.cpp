// The decision whether two open files are one.
#include "platform/file_identity.h"

#include <algorithm>
#include <cctype>

namespace delvox::platform {

namespace {

// Windows compares names without regard to case.
bool SameName(const std::string& a, const std::string& b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

Sameness CompareFiles(const FileFacts& a, const FileFacts& b) {
  if (a.index_high != b.index_high || a.index_low != b.index_low) return Sameness::kDifferent;
  if (a.volume && b.volume) return *a.volume == *b.volume ? Sameness::kSame : Sameness::kDifferent;
  if (a.volume_size && b.volume_size && *a.volume_size != *b.volume_size) return Sameness::kDifferent;
  // One file under two names (a hard link, another drive letter) resolves to
  // two names, so a difference of names proves nothing.
  if (a.final_path && b.final_path && SameName(*a.final_path, *b.final_path)) return Sameness::kSame;
  return Sameness::kCannotTell;
}

}  // namespace delvox::platform
