// Records as their totals, where a table cannot say it: delvox-text --totals
// against od on the same files (TotalsAndOd.*).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e_support.h"
#include "process.h"

namespace delvox::e2e {
namespace {

struct SizeClass {
  const char* name;
  std::string records;
  /// Bytes after the whole records: od pads them into one more line, which
  /// delvox-text leaves out and tells of.
  bool partial = false;
};

void PrintTo(const SizeClass& c, std::ostream* out) { *out << c.name; }

std::string ManyRecords() {
  std::string records;
  std::uint32_t value = 1;
  for (int i = 0; i < 100'000; ++i) records += Records({value *= 2654435761u});
  return records;
}

/// od's lines with their blanks taken away.
std::string WithoutBlanks(const std::string& lines) {
  std::string kept;
  for (char c : lines) {
    if (c != ' ') kept += c;
  }
  return kept;
}

class TotalsAndOd : public ::testing::TestWithParam<SizeClass> {};

// The promise of --totals: exactly what od -An -tu4 -w4 -v shows, blanks
// aside, for every whole record; od runs on the host, delvox-text wherever
// the tests run it.
TEST_P(TotalsAndOd, ShowTheSameValues) {
  if (std::system("od --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "od is not installed";
  Sandbox sandbox;
  WriteFile(sandbox / "r.uns", GetParam().records);
  const std::string od = "od -An -tu4 -w4 -v '" + (sandbox / "r.uns").string() + "' > '" +
                         (sandbox / "od.txt").string() + "'";
  ASSERT_EQ(std::system(od.c_str()), 0) << od;
  std::string expected = WithoutBlanks(ReadFile(sandbox / "od.txt"));
  if (GetParam().partial) {
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.rfind('\n', expected.size() - 2) + 1);
  }
  RunOptions totals = sandbox.Options({"--totals", "--lf", "r.uns"});
  totals.program = "delvox-text";
  const RunResult run = RunDelvox(totals);
  EXPECT_EQ(run.exit_status, GetParam().partial ? 1 : 0) << run.err;
  EXPECT_TRUE(run.out == expected) << "not what od shows: " << run.out.substr(0, 200) << "\nod: "
                                   << expected.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    SizeClasses, TotalsAndOd,
    ::testing::Values(SizeClass{"Empty", ""}, SizeClass{"OneRecord", Records({100})},
                      SizeClass{"TrailingPartialRecord", Records({1, 2}) + "\x05\x06\x07", true},
                      SizeClass{"LargeValues", Records({0, 4294967295u, 2147483647u, 2147483648u, 4000000000u})},
                      SizeClass{"ManyRecords", ManyRecords()}),
    test::ByName());

}  // namespace
}  // namespace delvox::e2e
