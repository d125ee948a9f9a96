// Tests of the save: the look at the record file before editing, its text,
// and the replacement, all through the in-memory system.
#include "delvox_edit/record_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "error_codes.h"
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
  EXPECT_EQ(platform::FolderOfName(GetParam().path), GetParam().folder);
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
  system.meta["dir/data.uns"].owner = 1000;
  system.meta["dir/data.uns"].group = 1000;
  return system;
}

const std::string kLock = "dir/data.uns.delvox-edit";

EditSystem On(FakeSystem& system) { return {system, system, system}; }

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
  EditSystem on = On(system);
  EXPECT_EQ(LookAtRecords(on, "dir/data.uns", original), GetParam().refusal);
  EXPECT_EQ(system.files.count(kLock), 0u);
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
                      LookCase{"MountOfItsOwn", [](FakeSystem& s) { s.mount_points.insert("dir/data.uns"); },
                               "dir/data.uns: it is a mount of its own, which cannot be replaced; edit a copy"},
                      // Root may write it, yet nobody is meant to.
                      LookCase{"ReadOnlyForRoot",
                               [](FakeSystem& s) {
                                 s.root = true;
                                 s.meta["dir/data.uns"].mode = 0444;
                               },
                               "dir/data.uns: it is read-only for you; make it writable to edit it"},
                      LookCase{"AnotherUsersFile",
                               [](FakeSystem& s) {
                                 s.meta["dir/data.uns"].owner = 7;
                                 s.meta["dir/data.uns"].group = 7;
                                 s.meta["dir/data.uns"].mode = 0644;
                               },
                               "dir/data.uns: it is read-only for you; make it writable to edit it"},
                      LookCase{"WritableForItsGroup",
                               [](FakeSystem& s) {
                                 s.meta["dir/data.uns"].mode = 0660;
                                 s.meta["dir/data.uns"].group = 1000;
                               },
                               ""}),
    test::ByName());

TEST(LookBeforeEditing, FollowsSymbolicLinksToTheTarget) {
  FakeSystem system = WithRecords();
  system.symbolic_links["link.uns"] = "dir/data.uns";
  Original original;
  EditSystem on = On(system);
  EXPECT_EQ(LookAtRecords(on, "link.uns", original), "");
  EXPECT_EQ(original.name, "link.uns");
  EXPECT_EQ(original.file, "dir/data.uns");
  EXPECT_EQ(original.folder, "dir");
  EXPECT_EQ(original.status.size, 12u);
  EXPECT_EQ(LockNameOf(original), kLock) << "the lock lies beside the target";
}

/// The original as looked at, and its text written to "text.txt".
Original Prepared(FakeSystem& system, const std::string& records, std::string* text = nullptr) {
  Original original;
  EditSystem on = On(system);
  EXPECT_EQ(LookAtRecords(on, records, original), "");
  const platform::OpenResult file = system.CreateNew("text.txt", 0600);
  Fingerprint print;
  EXPECT_EQ(WriteText(on, original, file.file, "text.txt", "\n", print), "");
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

// A record that a short read cuts in two is completed by the next read.
TEST(WriteText, CarriesARecordAcrossShortReads) {
  for (std::size_t chunk : {1u, 3u, 5u, 7u}) {
    FakeSystem system = WithRecords();
    system.read_chunk = chunk;
    std::string text;
    Prepared(system, "dir/data.uns", &text);
    EXPECT_EQ(text, "100\n5\n-10\n") << "reads of " << chunk;
  }
}

TEST(WriteText, SaysWhenTheSizeChangedSinceTheLook) {
  FakeSystem system = WithRecords();
  Original original;
  EditSystem on = On(system);
  ASSERT_EQ(LookAtRecords(on, "dir/data.uns", original), "");
  system.files["dir/data.uns"] += "ab";
  const platform::OpenResult file = system.CreateNew("text.txt", 0600);
  Fingerprint print;
  EXPECT_EQ(WriteText(on, original, file.file, "text.txt", "\n", print),
            "dir/data.uns: its size changed while its text was written");
}

/// Takes the lock of a session on the prepared original, and converts
/// "text.txt" into it.
SaveResult Convert(NewRecords& records) {
  EXPECT_EQ(records.Take(), "");
  return records.Convert("text.txt");
}

TEST(NewRecords, ReplaceTheRecordsKeepingTheModeOwnerAndAttributes) {
  for (bool root : {false, true}) {
    FakeSystem system = WithRecords();
    system.root = root;
    system.meta["dir/data.uns"].attributes = {{"user.origin", "lab"}, {"system.posix_acl_access", "acl"}};
    if (root) system.meta["dir/data.uns"].owner = 7, system.meta["dir/data.uns"].group = 8;
    Original original = Prepared(system, "dir/data.uns");
    system.files["text.txt"] = "1\n+1\r\n$10\n";
    EditSystem on = On(system);
    NewRecords records(on, original);
    ASSERT_EQ(Convert(records).outcome, Outcome::kConverted);
    const SaveResult saved = records.Commit();
    EXPECT_EQ(saved.outcome, Outcome::kSaved) << saved.failure;
    EXPECT_EQ(system.files["dir/data.uns"], Records({1, 2, 18}));
    EXPECT_EQ(system.meta["dir/data.uns"].mode, 0640u);
    EXPECT_EQ(system.meta["dir/data.uns"].owner, root ? 7u : 1000u);
    EXPECT_EQ(system.meta["dir/data.uns"].group, root ? 8u : 1000u);
    EXPECT_EQ(system.meta["dir/data.uns"].attributes.size(), 2u);
    const auto flush = std::find(system.calls.begin(), system.calls.end(), test::Call::kFlushToDisk);
    const auto replace = std::find(system.calls.begin(), system.calls.end(), test::Call::kReplace);
    EXPECT_LT(flush, replace) << "flushed before it replaces the records";
    EXPECT_EQ(system.calls.end()[-2], test::Call::kFlushFolder) << "then the folder";
    EXPECT_EQ(system.calls.back(), test::Call::kClose) << "and the file is let go at once";
    EXPECT_EQ(system.OpenFiles(), 0u);
  }
}

// The new file holds nothing yet while it is private, and is given the
// original's mode before any record is in it: a file that others may not
// read is never readable by them, not even for a moment.
TEST(NewRecords, ArePrivateUntilTheyHaveTheOriginalsMode) {
  FakeSystem system = WithRecords();
  system.meta["dir/data.uns"].mode = 0600;
  Original original = Prepared(system, "dir/data.uns");
  std::uint32_t mode_before_copy = 0;
  system.Before(system.calls.size() + 2, [&mode_before_copy](FakeSystem& s) {
    ASSERT_EQ(s.calls.back(), test::Call::kCopyAttributes);
    mode_before_copy = s.meta[kLock].mode;
  });
  EditSystem on = On(system);
  NewRecords records(on, original);
  EXPECT_EQ(records.Take(), "");
  EXPECT_EQ(mode_before_copy, 0600u);
  EXPECT_EQ(system.files[kLock], "");
}

TEST(NewRecords, ForAMissingFileHaveTheModeOfANewFile) {
  FakeSystem system;
  system.umask = 027;
  Original original = Prepared(system, "new.uns");
  system.files["text.txt"] = "7\n";
  EditSystem on = On(system);
  NewRecords records(on, original);
  ASSERT_EQ(Convert(records).outcome, Outcome::kConverted);
  EXPECT_EQ(records.Commit().outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["new.uns"], Records({7}));
  EXPECT_EQ(system.meta["new.uns"].mode, 0640u);
}

struct TakeCase {
  const char* name;
  void (*prepare)(FakeSystem&);
  std::string refusal;
  bool held;
};

void PrintTo(const TakeCase& c, std::ostream* out) { *out << c.name; }

class Take : public ::testing::TestWithParam<TakeCase> {};

// What would stop the save is found before anybody edits, and nothing of
// the original changes.
TEST_P(Take, RefusesBeforeTheEditorWhatWouldStopTheSave) {
  FakeSystem system = WithRecords();
  GetParam().prepare(system);
  Original original = Prepared(system, "dir/data.uns");
  const auto before = system.files["dir/data.uns"];
  const bool leftover = system.files.contains(kLock);
  {
    EditSystem on = On(system);
    NewRecords records(on, original);
    EXPECT_EQ(records.Take(), GetParam().refusal);
    EXPECT_EQ(records.Held(), GetParam().held);
  }
  EXPECT_EQ(system.files["dir/data.uns"], before);
  EXPECT_EQ(system.files.contains(kLock), leftover && GetParam().held) << "nothing of ours stays";
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Take,
    ::testing::Values(
        TakeCase{"Nothing", [](FakeSystem&) {}, "", false},
        TakeCase{"HeldByAnotherSession",
                 [](FakeSystem& s) {
                   s.files[kLock] = "";
                   s.held_locks.insert(kLock);
                 },
                 "dir/data.uns is being edited in another session, the one that holds " + kLock +
                     " open; end that one, then try again",
                 true},
        // A session that was killed left it: taken over, not piled up.
        TakeCase{"ALeftoverIsTakenOver", [](FakeSystem& s) { s.files[kLock] = "old records"; }, "", false},
        TakeCase{"FolderInItsPlace", [](FakeSystem& s) { s.folders.insert(kLock); },
                 "cannot create " + kLock +
                     ", which replacing dir/data.uns whole needs: " + test::ErrorWords(platform::kErrnoBase + EEXIST),
                 false},
        TakeCase{"FolderClosed", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                 "cannot create " + kLock +
                     ", which replacing dir/data.uns whole needs: " + test::ErrorWords(kFileAccessDenied),
                 false},
        TakeCase{"AnotherOwner",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].owner = 7;
                   s.meta["dir/data.uns"].group = 8;
                   s.meta["dir/data.uns"].mode = 0666;
                 },
                 "dir/data.uns: a new file in its place would not keep what it has (owner 7 would become 1000, group 8 "
                 "would become 1000); edit it as its owner, or edit a copy",
                 false},
        // A group that the user belongs to is kept.
        TakeCase{"AGroupOfTheUsers",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].group = 50;
                   s.member_of.insert(50);
                 },
                 "", false},
        TakeCase{"AnAttributeThatCannotBeSet",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].attributes = {{"trusted.x", "1"}};
                   s.refused_attributes.insert("trusted.x");
                 },
                 "dir/data.uns: its mode, owner or extended attributes cannot be kept by a new file: " +
                     test::ErrorWords(kFileAccessDenied),
                 false}),
    test::ByName());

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
  Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = GetParam().text;
  {
    EditSystem on = On(system);
    NewRecords records(on, original);
    const SaveResult saved = Convert(records);
    EXPECT_EQ(saved.outcome, Outcome::kRefused);
    EXPECT_EQ(saved.refused_line, GetParam().line);
  }
  EXPECT_EQ(system.files["dir/data.uns"], old);
  EXPECT_EQ(system.files.count(kLock), 0u);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedText,
                         ::testing::Values(RefusedCase{"Empty", "", 1}, RefusedCase{"Typo", "100\n5\n-1O\n0\n", 3},
                                           RefusedCase{"EmptyLastLine", "1\n2\n\n", 3},
                                           RefusedCase{"BlankAfterTheNumber", "1 \n", 1},
                                           RefusedCase{"AfterManyBlocks", std::string(300000, '\x31') + "\n", 1}),
                         test::ByName());

// A text refused first and mended then: the second conversion starts from an
// empty file, whatever the first left in it.
TEST(NewRecords, ASecondConversionStartsEmpty) {
  FakeSystem system = WithRecords();
  Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "1\n2\n3\nx\n";
  EditSystem on = On(system);
  NewRecords records(on, original);
  ASSERT_EQ(Convert(records).outcome, Outcome::kRefused);
  system.files["text.txt"] = "9\n";
  ASSERT_EQ(records.Convert("text.txt").outcome, Outcome::kConverted);
  EXPECT_EQ(records.Commit().outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["dir/data.uns"], Records({9}));
}

TEST(NewRecords, TellWhatMayHoldANote) {
  for (const auto& [text, records, after_mark] :
       std::vector<std::tuple<std::string, std::uint64_t, bool>>{{"1\n2\n", 2, false},
                                                                 {"1\r2\r", 1, false},
                                                                 {"1\n2\x1A", 2, false},
                                                                 {"1\n2\n\x1A"
                                                                  "3\n",
                                                                  2, true}}) {
    FakeSystem system = WithRecords();
    Original original = Prepared(system, "dir/data.uns");
    system.files["text.txt"] = text;
    EditSystem on = On(system);
    NewRecords new_records(on, original);
    ASSERT_EQ(Convert(new_records).outcome, Outcome::kConverted) << test::Visible(text);
    EXPECT_EQ(new_records.Records(), records) << test::Visible(text);
    EXPECT_EQ(new_records.BytesAfterMark(), after_mark) << test::Visible(text);
  }
}

TEST(NewRecords, ManyRecordsAcrossBlocks) {
  FakeSystem system = WithRecords();
  Original original = Prepared(system, "dir/data.uns");
  std::string text;
  std::string records;
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    text += i == 0 ? "0\n" : "3\n";
    records += Records({3 * i});
  }
  system.files["text.txt"] = text;
  system.read_chunk = 1000;
  EditSystem on = On(system);
  NewRecords new_records(on, original);
  ASSERT_EQ(Convert(new_records).outcome, Outcome::kConverted);
  EXPECT_EQ(new_records.Commit().outcome, Outcome::kSaved);
  EXPECT_TRUE(system.files["dir/data.uns"] == records);
}

TEST(NewRecords, AnInterruptionDuringTheConversionLeavesNothing) {
  FakeSystem system = WithRecords();
  Original original = Prepared(system, "dir/data.uns");
  std::string text;
  for (int line = 0; line < 100'000; ++line) text += "1\n";
  system.files["text.txt"] = text;
  system.CatchInterruptions();
  // During a read before the first block is full.
  system.Interrupt(system.calls.size() + 6, 15);
  {
    EditSystem on = On(system);
    NewRecords records(on, original);
    EXPECT_THROW(Convert(records), EInterrupted);
  }
  EXPECT_EQ(system.files.count(kLock), 0u);
  EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(NewRecords, AFolderNotFlushedIsStillASave) {
  FakeSystem system = WithRecords();
  Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "7\n";
  EditSystem on = On(system);
  NewRecords records(on, original);
  ASSERT_EQ(Convert(records).outcome, Outcome::kConverted);
  system.Fail(system.calls.size() + 8, kFileAccessDenied);  // flush, open, read, read, close, status, replace, folder
  const SaveResult saved = records.Commit();
  EXPECT_EQ(system.calls.end()[-2], test::Call::kFlushFolder);
  EXPECT_EQ(saved.outcome, Outcome::kNotFlushed);
  EXPECT_EQ(saved.failure, "dir: " + test::ErrorWords(kFileAccessDenied));
  EXPECT_EQ(system.files["dir/data.uns"], Records({7}));
}

struct ChangeCase {
  const char* name;
  void (*change)(FakeSystem&);
  /// Only at the last look, after the bytes were read again: what the
  /// bytes cannot tell.
  bool at_the_last_look;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedUnderneath : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedUnderneath, IsNeverOverwritten) {
  FakeSystem system = WithRecords();
  Original original = Prepared(system, "dir/data.uns");
  system.files["text.txt"] = "7\n";
  EditSystem on = On(system);
  NewRecords records(on, original);
  ASSERT_EQ(Convert(records).outcome, Outcome::kConverted);
  if (GetParam().at_the_last_look) {
    system.Before(system.calls.size() + 6, [](FakeSystem& s) { ASSERT_EQ(s.calls.back(), test::Call::kStatusOf); });
    system.Before(system.calls.size() + 6, GetParam().change);
  } else {
    GetParam().change(system);
  }
  EXPECT_EQ(records.Commit().outcome, Outcome::kRecordsChanged);
  EXPECT_NE(system.files.count("dir/data.uns") ? system.files["dir/data.uns"] : "(none)", Records({7}));
  EXPECT_EQ(system.files.count(kLock), 1u) << "removed only when the session ends";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedUnderneath,
    ::testing::Values(
        ChangeCase{"Grown", [](FakeSystem& s) { s.files["dir/data.uns"] += Records({1}); }, false},
        // Same size, same times: only the bytes tell.
        ChangeCase{"SameSizeSameTime", [](FakeSystem& s) { s.files["dir/data.uns"][0] = 'X'; }, false},
        ChangeCase{"Touched", [](FakeSystem& s) { s.Touch("dir/data.uns"); }, false},
        ChangeCase{"Removed", [](FakeSystem& s) { s.files.erase("dir/data.uns"); }, false},
        ChangeCase{"ReplacedByAnother", [](FakeSystem& s) { s.meta["dir/data.uns"].number = 99; }, false},
        ChangeCase{"HardLinkedMeanwhile", [](FakeSystem& s) { s.meta["dir/data.uns"].links = 2; }, false},
        // A chmod, a chown, an ACL: the save would undo it.
        ChangeCase{"ModeChanged",
                   [](FakeSystem& s) {
                     s.meta["dir/data.uns"].mode = 0600;
                     s.Change("dir/data.uns");
                   },
                   false},
        ChangeCase{"AttributesChanged", [](FakeSystem& s) { s.Change("dir/data.uns"); }, false},
        // A write while the bytes were read again, which a coarse clock may
        // not tell: the size does.
        ChangeCase{"CutShortAtTheLastLook", [](FakeSystem& s) { s.files["dir/data.uns"].resize(4); }, true},
        ChangeCase{"AnotherDeviceAtTheLastLook", [](FakeSystem& s) { s.meta["dir/data.uns"].device = 9; }, true}),
    test::ByName());

TEST(NewRecords, AMissingFileThatAppearsMeanwhileIsNotOverwritten) {
  FakeSystem system;
  Original original = Prepared(system, "new.uns");
  system.files["text.txt"] = "7\n";
  EditSystem on = On(system);
  NewRecords records(on, original);
  ASSERT_EQ(Convert(records).outcome, Outcome::kConverted);
  system.files["new.uns"] = Records({9});
  EXPECT_EQ(records.Commit().outcome, Outcome::kRecordsChanged);
  EXPECT_EQ(system.files["new.uns"], Records({9}));
}

}  // namespace
}  // namespace delvox::edit
