// Tests of the save: the look at the record file before editing, its text,
// and the replacement, all through the in-memory system.
#include "delvox_edit/record_save.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace delvox::edit {
namespace {

using platform::FileType;
using test::FakeSystem;
using test::Records;
using Outcome = SaveResult::Outcome;

TEST(Fingerprint, IsTheSameHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 37);
  Fingerprint whole;
  whole.Add(bytes.data(), bytes.size());
  for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u}) {
    Fingerprint cut;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      cut.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_TRUE(cut == whole) << "pieces of " << piece;
  }
}

// Texts that an edit leaves nearly alone: one byte changed, moved, added or
// taken away, including zero bytes at the end, which a size-blind hash of
// words would miss.
TEST(Fingerprint, TellsNearlyEqualBytesApart) {
  const std::vector<std::string> texts = {"",           std::string(1, '\0'), std::string(2, '\0'), "100\n5\n",
                                          "100\n5\n\n", "100\n6\n",           "010\n5\n",           "100\r\n5\n",
                                          "12345678",   "12345679",           "123456789"};
  for (std::size_t a = 0; a < texts.size(); ++a) {
    for (std::size_t b = 0; b < texts.size(); ++b) {
      Fingerprint first;
      first.Add(texts[a].data(), texts[a].size());
      Fingerprint second;
      second.Add(texts[b].data(), texts[b].size());
      EXPECT_EQ(first == second, a == b) << test::Visible(texts[a]) << " and " << test::Visible(texts[b]);
    }
  }
}

struct NameCase {
  const char* name;
  std::string path;
  std::string folder;
  std::string base;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class PathParts : public ::testing::TestWithParam<NameCase> {};

TEST_P(PathParts, AreTheFolderAndTheBaseName) {
  EXPECT_EQ(FolderOf(GetParam().path), GetParam().folder);
  EXPECT_EQ(BaseNameOf(GetParam().path), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Names, PathParts,
                         ::testing::Values(NameCase{"BareName", "data.uns", ".", "data.uns"},
                                           NameCase{"Relative", "dir/data.uns", "dir", "data.uns"},
                                           NameCase{"Absolute", "/srv/x/data.uns", "/srv/x", "data.uns"},
                                           NameCase{"InTheRoot", "/data.uns", "/", "data.uns"}),
                         test::ByName());

/// A system holding dir/data.uns with records 100, 105, 95.
FakeSystem WithRecords() {
  FakeSystem system;
  system.folders.insert("dir");
  system.files["dir/data.uns"] = Records({100, 105, 95});
  system.meta["dir/data.uns"].mode = 0640;
  return system;
}

struct LookCase {
  const char* name;
  void (*prepare)(FakeSystem&);
  std::string refusal;  // empty: it can be replaced whole
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

class LookBeforeEditing : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookBeforeEditing, RefusesWhatCannotBeReplacedWhole) {
  FakeSystem system = WithRecords();
  GetParam().prepare(system);
  Original original;
  EXPECT_EQ(LookAtRecords(system, system, "dir/data.uns", original), GetParam().refusal);
  EXPECT_EQ(system.files.count("dir/data.uns.delvox-edit"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LookBeforeEditing,
    ::testing::Values(LookCase{"RegularFile", [](FakeSystem&) {}, ""},
                      LookCase{"MissingFile", [](FakeSystem& s) { s.files.clear(); }, ""},
                      LookCase{"Folder",
                               [](FakeSystem& s) {
                                 s.files.clear();
                                 s.folders.insert("dir/data.uns");
                               },
                               "dir/data.uns: not a regular file"},
                      LookCase{"Fifo", [](FakeSystem& s) { s.meta["dir/data.uns"].not_regular = true; },
                               "dir/data.uns: not a regular file"},
                      LookCase{"OddSize", [](FakeSystem& s) { s.files["dir/data.uns"] += "\x01"; },
                               "dir/data.uns: 1 byte after the last whole record; a record is 4 bytes"},
                      LookCase{"ThreeBytesOver", [](FakeSystem& s) { s.files["dir/data.uns"] += "abc"; },
                               "dir/data.uns: 3 bytes after the last whole record; a record is 4 bytes"},
                      LookCase{"HardLinks", [](FakeSystem& s) { s.meta["dir/data.uns"].links = 2; },
                               "dir/data.uns: it has other hard links, which would keep the old records; edit a copy"},
                      LookCase{"FolderClosed", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                               "dir/data.uns: cannot create a file in dir, which replacing it whole needs"},
                      // The link's own folder does not matter: the target's does.
                      LookCase{"LinkIntoAClosedFolder",
                               [](FakeSystem& s) {
                                 s.files["dir/data.uns"] = "x";
                                 s.files["real/data.uns"] = Records({1});
                                 s.symbolic_links["dir/data.uns"] = "../real/data.uns";
                                 s.closed_folders.insert("dir/../real");
                               },
                               "dir/data.uns: cannot create a file in dir/../real, which replacing it whole needs"}),
    test::ByName());

TEST(LookBeforeEditing, FollowsSymbolicLinksToTheTarget) {
  FakeSystem system = WithRecords();
  system.symbolic_links["link.uns"] = "dir/data.uns";
  Original original;
  EXPECT_EQ(LookAtRecords(system, system, "link.uns", original), "");
  EXPECT_EQ(original.name, "link.uns");
  EXPECT_EQ(original.file, "dir/data.uns");
  EXPECT_EQ(original.folder, "dir");
  EXPECT_EQ(original.status.size, 12u);
}

/// The original as looked at, and its text written to "text.txt".
Original Prepared(FakeSystem& system, const std::string& records, std::string* text = nullptr) {
  Original original;
  EXPECT_EQ(LookAtRecords(system, system, records, original), "");
  const platform::OpenResult file = system.CreateNew("text.txt", 0600);
  Fingerprint print;
  EXPECT_EQ(WriteText(system, original, file.file, "text.txt", "\n", print), "");
  system.Close(file.file);
  if (text != nullptr) *text = system.files["text.txt"];
  return original;
}

TEST(WriteText, IsDelvoxTextsTextOfTheRecords) {
  FakeSystem system = WithRecords();
  std::string text;
  Prepared(system, "dir/data.uns", &text);
  EXPECT_EQ(text, "100\n5\n-10\n");
  FakeSystem missing;
  Prepared(missing, "none.uns", &text);
  EXPECT_EQ(text, "");
}

TEST(SaveText, ReplacesTheRecordsAndKeepsTheMode) {
  for (bool root : {false, true}) {
    FakeSystem system = WithRecords();
    system.root = root;
    system.meta["dir/data.uns"].owner = 7;
    system.meta["dir/data.uns"].group = 8;
    const Original original = Prepared(system, "dir/data.uns");
    system.files["text.txt"] = "1\n+1\r\n$10\n";
    const SaveResult saved = SaveText(system, system, original, "text.txt");
    EXPECT_EQ(saved.outcome, Outcome::kSaved) << saved.failure;
    EXPECT_EQ(system.files["dir/data.uns"], Records({1, 2, 18}));
    EXPECT_EQ(system.meta["dir/data.uns"].mode, 0640u);
    EXPECT_EQ(system.meta["dir/data.uns"].owner, root ? 7u : 1000u) << "the owner only as root";
    EXPECT_EQ(system.files.count("dir/data.uns.delvox-edit"), 0u);
    EXPECT_EQ(system.OpenFiles(), 0u);
    const auto flush = std::find(system.calls.begin(), system.calls.end(), test::Call::kFlushToDisk);
    const auto replace = std::find(system.calls.begin(), system.calls.end(), test::Call::kReplace);
    EXPECT_LT(flush, replace) << "flushed before it replaces the records";
    EXPECT_EQ(system.calls.back(), test::Call::kFlushFolder);
  }
}

TEST(SaveText, CreatesAMissingFileWithTheModeOfANewFile) {
  FakeSystem system;
  system.umask = 027;
  const Original original = Prepared(system, "new.uns");
  system.files["text.txt"] = "7\n";
  EXPECT_EQ(SaveText(system, system, original, "text.txt").outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["new.uns"], Records({7}));
  EXPECT_EQ(system.meta["new.uns"].mode, 0640u);
}

// A name left by an earlier save that was killed is never written over.
TEST(SaveText, TakesAnotherNameWhenTheNewFilesIsTaken) {
  FakeSystem system = WithRecords();
  system.files["dir/data.uns.delvox-edit"] = "left over";
  const Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "7\n";
  EXPECT_EQ(SaveText(system, system, original, "text.txt").outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["dir/data.uns.delvox-edit"], "left over");
  EXPECT_EQ(system.files.count("dir/data.uns.delvox-edit-2"), 0u);
}

struct RefusedCase {
  const char* name;
  std::string text;
  std::uint64_t line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedText : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, ChangesNothingAndSaysTheLine) {
  FakeSystem system = WithRecords();
  const std::string old = system.files["dir/data.uns"];
  const Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = GetParam().text;
  const SaveResult saved = SaveText(system, system, original, "text.txt");
  EXPECT_EQ(saved.outcome, Outcome::kRefused);
  EXPECT_EQ(saved.refused_line, GetParam().line);
  EXPECT_EQ(system.files["dir/data.uns"], old);
  EXPECT_EQ(system.files.count("dir/data.uns.delvox-edit"), 0u);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedText,
                         ::testing::Values(RefusedCase{"Empty", "", 1}, RefusedCase{"Typo", "100\n5\n-1O\n0\n", 3},
                                           RefusedCase{"EmptyLastLine", "1\n2\n\n", 3},
                                           RefusedCase{"BlankAfterTheNumber", "1 \n", 1},
                                           RefusedCase{"AfterManyBlocks", std::string(300000, '\x31') + "\n", 1}),
                         test::ByName());

TEST(SaveText, TextEndsAtTheEndOfTextMarkAsForDelvox) {
  FakeSystem system = WithRecords();
  const Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "1\n2\x1Agarbage";
  EXPECT_EQ(SaveText(system, system, original, "text.txt").outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["dir/data.uns"], Records({1, 3}));
}

TEST(SaveText, ManyRecordsAcrossBlocks) {
  FakeSystem system = WithRecords();
  const Original original = Prepared(system, "dir/data.uns");
  std::string text;
  std::string records;
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    text += i == 0 ? "0\n" : "3\n";
    records += Records({3 * i});
  }
  system.files["text.txt"] = text;
  system.read_chunk = 1000;
  EXPECT_EQ(SaveText(system, system, original, "text.txt").outcome, Outcome::kSaved);
  EXPECT_TRUE(system.files["dir/data.uns"] == records);
}

struct ChangeCase {
  const char* name;
  void (*change)(FakeSystem&);
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedUnderneath : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedUnderneath, IsNeverOverwritten) {
  FakeSystem system = WithRecords();
  const Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "7\n";
  GetParam().change(system);
  const std::string theirs = system.files.count("dir/data.uns") ? system.files["dir/data.uns"] : "(none)";
  const SaveResult saved = SaveText(system, system, original, "text.txt");
  EXPECT_EQ(saved.outcome, Outcome::kRecordsChanged);
  EXPECT_EQ(system.files.count("dir/data.uns") ? system.files["dir/data.uns"] : "(none)", theirs);
  EXPECT_EQ(system.files.count("dir/data.uns.delvox-edit"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedUnderneath,
    ::testing::Values(ChangeCase{"Grown", [](FakeSystem& s) { s.files["dir/data.uns"] += Records({1}); }},
                      // Same size, same time: only the bytes tell.
                      ChangeCase{"SameSizeSameTime", [](FakeSystem& s) { s.files["dir/data.uns"][0] = 'X'; }},
                      ChangeCase{"Touched", [](FakeSystem& s) { s.Touch("dir/data.uns"); }},
                      ChangeCase{"Removed", [](FakeSystem& s) { s.files.erase("dir/data.uns"); }},
                      ChangeCase{"ReplacedByAnother", [](FakeSystem& s) { s.meta["dir/data.uns"].number = 99; }},
                      ChangeCase{"HardLinkedMeanwhile", [](FakeSystem& s) { s.meta["dir/data.uns"].links = 2; }}),
    test::ByName());

TEST(SaveText, AMissingFileThatAppearsMeanwhileIsNotOverwritten) {
  FakeSystem system;
  const Original original = Prepared(system, "new.uns");
  system.files["text.txt"] = "7\n";
  system.files["new.uns"] = Records({9});
  EXPECT_EQ(SaveText(system, system, original, "text.txt").outcome, Outcome::kRecordsChanged);
  EXPECT_EQ(system.files["new.uns"], Records({9}));
}

}  // namespace
}  // namespace delvox::edit
