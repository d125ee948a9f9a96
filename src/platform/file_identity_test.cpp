// The decision whether two open files are one, from facts as the systems give
// them: Windows tells everything of a file opened by name; Wine tells neither
// the volume nor the name of a standard stream that it opened on a Unix file,
// nor the volume of a file on a file system that it does not know.
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace delvox::platform {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(CompareFiles, DecidesOnlyOnWhatTheSystemTold) {
  const FileFacts named{0, 7, 0x5A000000, kGiB, "\\\\?\\Z:\\tmp\\case\\in.txt"};
  const FileFacts stream{0, 7, std::nullopt, kGiB, std::nullopt};  // Wine's standard stream on a Unix file
  const FileFacts unknown_volume{0, 7, std::nullopt, kGiB, "\\\\?\\Z:\\tmp\\case\\a\\in.txt"};
  struct {
    const char* what;
    FileFacts a;
    FileFacts b;
    Sameness expected;
  } const cases[] = {
      {"one file opened twice", named, named, Sameness::kSame},
      {"another number", named, {0, 8, 0x5A000000, kGiB, named.final_path}, Sameness::kDifferent},
      {"another high number", named, {1, 7, 0x5A000000, kGiB, named.final_path}, Sameness::kDifferent},
      {"another volume, the same number", named, {0, 7, 0x5B000000, kGiB, "\\\\?\\D:\\in.txt"}, Sameness::kDifferent},
      {"a known volume decides whatever the names",
       named,
       {0, 7, 0x5A000000, kGiB, "\\\\?\\Z:\\other"},
       Sameness::kSame},
      {"volume unknown, the same name in another case",
       unknown_volume,
       {0, 7, std::nullopt, kGiB, "\\\\?\\z:\\TMP\\case\\A\\IN.TXT"},
       Sameness::kSame},
      {"volume unknown, other names (a hard link may have two)",
       unknown_volume,
       {0, 7, std::nullopt, kGiB, "\\\\?\\Z:\\tmp\\case\\b\\in.txt"},
       Sameness::kCannotTell},
      {"volume unknown, file systems of other sizes",
       unknown_volume,
       {0, 7, std::nullopt, 2 * kGiB, "\\\\?\\Z:\\tmp\\case\\b\\in.txt"},
       Sameness::kDifferent},
      {"a stream, no name: the same size tells nothing", named, stream, Sameness::kCannotTell},
      {"a stream on a file system of another size",
       named,
       {0, 7, std::nullopt, 2 * kGiB, std::nullopt},
       Sameness::kDifferent},
      {"a stream of another number", named, {0, 9, std::nullopt, std::nullopt, std::nullopt}, Sameness::kDifferent},
      {"nothing told but the number",
       {0, 7, std::nullopt, std::nullopt, std::nullopt},
       {0, 7, std::nullopt, std::nullopt, std::nullopt},
       Sameness::kCannotTell},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareFiles(c.a, c.b), c.expected) << c.what;
    EXPECT_EQ(CompareFiles(c.b, c.a), c.expected) << c.what << ", the other way round";
  }
}

}  // namespace
}  // namespace delvox::platform
