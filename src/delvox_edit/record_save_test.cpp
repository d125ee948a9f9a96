// Tests of the save: the look at the record file before editing, its text,
// and the replacement, all through the in-memory system.
#include "delvox_edit/record_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "error_codes.h"
#include "test_support.h"

namespace delvox::edit {
namespace {

using platform::FileType;
using test::FakeSystem;
using test::Records;
using Outcome = SaveResult::Outcome;

/// The blocks of a session, for the tests that stand in for one.
Blocks& SessionBlocks() {
  static Blocks blocks;
  return blocks;
}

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
  EXPECT_EQ(platform::BaseNameOf(GetParam().path), GetParam().base);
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
/// The original as looked at before its lock is taken.
Original Looked(FakeSystem& system, const std::string& records) {
  Original original;
  EditSystem on = On(system);
  EXPECT_EQ(LookAtRecords(on, records, original), "");
  return original;
}

/// The text of the original's records, written to a new "text.txt".
std::string TextWritten(FakeSystem& system, Original& original) {
  const platform::OpenResult file = system.CreateNew("text.txt", 0600);
  EXPECT_FALSE(file.error);
  EditSystem on = On(system);
  Fingerprint print;
  EXPECT_EQ(WriteText(on, SessionBlocks(), original, file.file, "text.txt", "\n", print), "");
  system.Close(file.file);
  return system.files["text.txt"];
}

TEST(WriteText, IsDelvoxTextsTextOfTheRecords) {
  FakeSystem system = WithRecords();
  Original original = Looked(system, "dir/data.uns");
  EXPECT_EQ(TextWritten(system, original), "100\n5\n-10\n");
  FakeSystem missing;
  Original none = Looked(missing, "none.uns");
  EXPECT_EQ(TextWritten(missing, none), "");
}

// A record that a short read cuts in two is completed by the next read.
TEST(WriteText, CarriesARecordAcrossShortReads) {
  for (std::size_t chunk : {1u, 3u, 5u, 7u}) {
    FakeSystem system = WithRecords();
    system.read_chunk = chunk;
    Original original = Looked(system, "dir/data.uns");
    EXPECT_EQ(TextWritten(system, original), "100\n5\n-10\n") << "reads of " << chunk;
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
  EXPECT_EQ(WriteText(on, SessionBlocks(), original, file.file, "text.txt", "\n", print),
            "dir/data.uns: its size changed while its text was written");
}

/// A session's save of a record file as delvox-edit makes it: the file
/// looked at, its lock taken, and its text written to "text.txt" from the
/// look under the lock, which the save compares with.
struct Saving {
  explicit Saving(FakeSystem& fake, const std::string& name = "dir/data.uns")
      : system(fake), on(On(fake)), original(Looked(fake, name)), records(on, SessionBlocks(), original) {
    EXPECT_EQ(records.Take(), "");
    TextWritten(system, original);
  }

  /// text put in "text.txt", as an editor puts it, and converted.
  SaveResult Convert(const std::string& text) {
    system.files["text.txt"] = text;
    return records.Convert("text.txt", "text.txt");
  }

  FakeSystem& system;
  EditSystem on;
  Original original;
  NewRecords records;
};

/// The files of a system but the new records of a session, with or without
/// a name.
std::map<std::string, std::string> ButTheNewFile(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& file) {
    return file.first.starts_with("(unnamed)") || file.first.starts_with("dir/.delvox-edit-");
  });
  return files;
}

TEST(NewRecords, ReplaceTheRecordsKeepingTheModeOwnerAndAttributes) {
  for (const auto& [root, unnamed] : {std::pair{false, true}, {true, true}, {false, false}}) {
    FakeSystem system = WithRecords();
    system.root = root;
    system.unnamed_files = unnamed;
    system.meta["dir/data.uns"].attributes = {{"user.origin", "lab"}, {"system.posix_acl_access", "acl"}};
    if (root) system.meta["dir/data.uns"].owner = 7, system.meta["dir/data.uns"].group = 8;
    Saving saving(system);
    ASSERT_EQ(saving.Convert("1\n+1\r\n$10\n").outcome, Outcome::kConverted);
    const std::size_t start = system.calls.size();
    const SaveResult saved = saving.records.Commit();
    EXPECT_EQ(saved.outcome, Outcome::kSaved) << saved.failure;
    EXPECT_EQ(system.files["dir/data.uns"], Records({1, 2, 18}));
    EXPECT_EQ(system.meta["dir/data.uns"].mode, 0640u);
    EXPECT_EQ(system.meta["dir/data.uns"].owner, root ? 7u : 1000u);
    EXPECT_EQ(system.meta["dir/data.uns"].group, root ? 8u : 1000u);
    EXPECT_EQ(system.meta["dir/data.uns"].attributes.size(), 2u);
    // The new file on the disk before it replaces the records; the last look
    // (the bytes, then the status); the name still this session's file; the
    // move; the folder on the disk; and the file let go at once.
    using test::Call;
    EXPECT_EQ(std::vector<Call>(system.calls.begin() + static_cast<std::ptrdiff_t>(start), system.calls.end()),
              (std::vector<Call>{Call::kFlushToDisk, Call::kOpenForReading, Call::kRead, Call::kRead, Call::kClose,
                                 Call::kStatusOf, Call::kNames, Call::kPublish, Call::kFlushFolder, Call::kClose}));
    EXPECT_EQ(system.OpenFiles(), 1u) << "only the lock, held to the session's end";
    EXPECT_EQ(ButTheNewFile(system.files), system.files) << "no name of the new file's is left";
  }
}

// Without unnamed files, the new file has a fresh name of its own, never the
// record file's name and a suffix: it goes on the way out, and a name that
// is no longer it is left alone.
TEST(NewRecords, ANamedNewFileGoesOnTheWayOutAndNothingElse) {
  for (const bool replaced : {false, true}) {
    FakeSystem system = WithRecords();
    system.unnamed_files = false;
    std::string name;
    {
      Saving saving(system);
      ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
      for (const auto& [file, bytes] : system.files) {
        if (file.starts_with(platform::JoinPath("dir", ".delvox-edit-"))) name = file;
      }
      ASSERT_NE(name, "") << "named in the record file's folder";
      EXPECT_EQ(system.files[name], Records({7}));
      if (replaced) {
        system.files[name] = "someone's";
        system.meta[name].number = 99;
        const SaveResult saved = saving.records.Commit();
        EXPECT_EQ(saved.outcome, Outcome::kFailed);
        EXPECT_EQ(saved.failure, "dir/data.uns: " + test::ErrorWords(kFileNotFound));
      }
    }
    EXPECT_EQ(system.files.contains(name), replaced) << replaced;
    if (replaced) {
      EXPECT_EQ(system.files[name], "someone's");
    }
    EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
    EXPECT_FALSE(system.files.contains(kLock));
    EXPECT_EQ(system.OpenFiles(), 0u);
  }
}

// The new file holds nothing yet while it is private, and is given the
// original's mode before any record is in it: a file that others may not
// read is never readable by them, not even for a moment.
TEST(NewRecords, ArePrivateUntilTheyHaveTheOriginalsMode) {
  FakeSystem system = WithRecords();
  system.meta["dir/data.uns"].mode = 0600;
  Original original = Looked(system, "dir/data.uns");
  std::uint32_t mode_before_copy = 0;
  // The lock, the look under it (the final name, the status, the folder's,
  // whether it may be written), the new file, then the attributes.
  system.Before(system.calls.size() + 7, [&mode_before_copy](FakeSystem& s) {
    ASSERT_EQ(s.calls.back(), test::Call::kCopyAttributes);
    ASSERT_EQ(s.Unnamed().size(), 1u);
    mode_before_copy = s.meta[s.Unnamed()[0]].mode;
    EXPECT_EQ(s.files[s.Unnamed()[0]], "");
  });
  EditSystem on = On(system);
  NewRecords records(on, SessionBlocks(), original);
  EXPECT_EQ(records.Take(), "");
  EXPECT_EQ(mode_before_copy, 0600u);
  EXPECT_EQ(system.meta[system.Unnamed().at(0)].mode, 0600u) << "the original's mode, which is private too";
}

TEST(NewRecords, ForAMissingFileHaveTheModeOfANewFile) {
  FakeSystem system;
  system.umask = 027;
  Saving saving(system, "new.uns");
  ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["new.uns"], Records({7}));
  EXPECT_EQ(system.meta["new.uns"].mode, 0640u);
}

// What a killed session leaves is removed and made anew, never reused: a
// program that still holds the old file open, or a link made to it, no
// longer reaches the lock. The lock stays the session's, whatever the
// records are.
TEST(NewRecords, ALeftoverIsTakenOverAsANewFile) {
  FakeSystem system = WithRecords();
  system.files[kLock] = "";
  system.meta[kLock].owner = 1000;
  system.meta[kLock].mode = 0666;
  system.meta[kLock].number = 77;
  Saving saving(system);
  EXPECT_TRUE(saving.records.Lock().TakenOver());
  EXPECT_EQ(system.files[kLock], "");
  EXPECT_NE(system.meta[kLock].number, 77u);
  EXPECT_EQ(system.meta[kLock].mode, 0644u) << "a lock's own mode, not the leftover's nor the original's";
  EXPECT_EQ(system.meta[kLock].owner, 1000u);
  ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kSaved);
  EXPECT_EQ(system.files["dir/data.uns"], Records({7}));
}

struct TakeCase {
  const char* name;
  void (*prepare)(FakeSystem&);
  std::string refusal;
  bool held = false;
  bool taken_over = false;
};

void PrintTo(const TakeCase& c, std::ostream* out) { *out << c.name; }

class Take : public ::testing::TestWithParam<TakeCase> {};

// What would stop the save is found before anybody edits, and nothing of
// the original changes; whatever was at the lock's name stays exactly as it
// was, unless it is what an ended session left.
TEST_P(Take, RefusesBeforeTheEditorWhatWouldStopTheSave) {
  FakeSystem system = WithRecords();
  GetParam().prepare(system);
  Original original = Looked(system, "dir/data.uns");
  std::map<std::string, std::string> files = system.files;
  const FakeSystem::FileMeta lock_meta = system.meta[kLock];
  const auto folders = system.folders;
  const auto links = system.symbolic_links;
  {
    EditSystem on = On(system);
    NewRecords records(on, SessionBlocks(), original);
    EXPECT_EQ(records.Take(), GetParam().refusal);
    EXPECT_EQ(records.Lock().Held(), GetParam().held);
    EXPECT_EQ(records.Lock().TakenOver(), GetParam().taken_over);
  }
  if (GetParam().taken_over) files.erase(kLock);
  EXPECT_EQ(system.files, files) << "nothing of ours stays";
  if (files.contains(kLock)) {
    EXPECT_EQ(system.meta[kLock], lock_meta);
  }
  EXPECT_EQ(system.folders, folders);
  EXPECT_EQ(system.symbolic_links, links);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

/// A file at the lock's name, owned by owner (the user's own is 1000).
void LockFile(FakeSystem& system, const std::string& bytes, std::uint32_t owner = 1000) {
  system.files[kLock] = bytes;
  system.meta[kLock].owner = owner;
  system.meta[kLock].number = 77;
}

std::string InTheWay(const std::string& reason) {
  return kLock + " is in the way: editing dir/data.uns takes its lock under that name, and " + reason +
         ", which no session of delvox-edit leaves; move it elsewhere, then try again";
}

const std::string kAnotherUsers =
    kLock +
    " is in the way: editing dir/data.uns takes its lock under that name, and it belongs to another user, whose "
    "session that ended without removing it may have left it; once no session of theirs edits dir/data.uns, they "
    "or root can remove it, then try again";

const std::string kHeld = "dir/data.uns is being edited in another session, the one that holds " + kLock +
                          " open; end that one, then try again";

INSTANTIATE_TEST_SUITE_P(
    Refusals, Take,
    ::testing::Values(
        TakeCase{"Nothing", [](FakeSystem&) {}, ""},
        TakeCase{"HeldByAnotherSession",
                 [](FakeSystem& s) {
                   LockFile(s, "");
                   s.held_locks.insert(kLock);
                 },
                 kHeld, true},
        // Whether a session holds it is asked first: bytes that someone
        // wrote into it, or another root session's lock, are still a live
        // session's.
        TakeCase{"HeldAndWrittenInto",
                 [](FakeSystem& s) {
                   LockFile(s, "garbage");
                   s.held_locks.insert(kLock);
                 },
                 kHeld, true},
        TakeCase{"HeldByAnotherRootSession",
                 [](FakeSystem& s) {
                   s.root = true;
                   LockFile(s, "", 0);
                   s.held_locks.insert(kLock);
                 },
                 kHeld, true},
        // A session that was killed left it: taken over, not piled up.
        TakeCase{"ALeftoverIsTakenOver", [](FakeSystem& s) { LockFile(s, ""); }, "", false, true},
        TakeCase{"RootTakesOverRootsLeftover",
                 [](FakeSystem& s) {
                   s.root = true;
                   LockFile(s, "", 0);
                 },
                 "", false, true},
        // Anything else is somebody's, and no session of delvox-edit made it.
        TakeCase{"SymbolicLink", [](FakeSystem& s) { s.symbolic_links[kLock] = "data.uns"; },
                 InTheWay("it is a symbolic link")},
        TakeCase{"Folder", [](FakeSystem& s) { s.folders.insert(kLock); }, InTheWay("it is no regular file")},
        TakeCase{"Fifo",
                 [](FakeSystem& s) {
                   LockFile(s, "");
                   s.meta[kLock].not_regular = true;
                 },
                 InTheWay("it is no regular file")},
        TakeCase{"OtherHardLinks",
                 [](FakeSystem& s) {
                   LockFile(s, "");
                   s.meta[kLock].links = 2;
                 },
                 InTheWay("it has other hard links")},
        // A killed root session leaves root's lock: the owner of the records
        // is told whose it may be.
        TakeCase{"AnotherUsers", [](FakeSystem& s) { LockFile(s, "", 0); }, kAnotherUsers},
        TakeCase{"AUsersFileForRoot",
                 [](FakeSystem& s) {
                   s.root = true;
                   LockFile(s, "", 1000);
                 },
                 kAnotherUsers},
        // A file of the user's own, whole records or not: a lock holds nothing.
        TakeCase{"WholeRecords",
                 [](FakeSystem& s) {
                   LockFile(s, Records({1, 2}));
                 },
                 InTheWay("it holds bytes, and a lock holds none")},
        TakeCase{"Notes", [](FakeSystem& s) { LockFile(s, "notes\n"); },
                 InTheWay("it holds bytes, and a lock holds none")},
        TakeCase{"FolderClosed", [](FakeSystem& s) { s.closed_folders.insert("dir"); },
                 "cannot take the lock " + kLock +
                     ", which replacing dir/data.uns whole needs: " + test::ErrorWords(kFileAccessDenied)},
        TakeCase{"AnotherOwner",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].owner = 7;
                   s.meta["dir/data.uns"].group = 8;
                   s.meta["dir/data.uns"].mode = 0666;
                 },
                 "dir/data.uns: a new file in its place would not keep what it has (owner 7 would become 1000, group 8 "
                 "would become 1000); edit it as its owner, or edit a copy"},
        // A group that the user belongs to is kept.
        TakeCase{"AGroupOfTheUsers",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].group = 50;
                   s.member_of.insert(50);
                 },
                 ""},
        TakeCase{"AnAttributeThatCannotBeSet",
                 [](FakeSystem& s) {
                   s.meta["dir/data.uns"].attributes = {{"trusted.x", "1"}};
                   s.refused_attributes.insert("trusted.x");
                 },
                 "dir/data.uns: its mode, owner or extended attributes cannot be kept by a new file: " +
                     test::ErrorWords(kFileAccessDenied)}),
    test::ByName());

struct LandingCase {
  const char* name;
  /// What another program does to the records just as the lock is taken.
  void (*land)(FakeSystem&);
  std::string refusal;
  /// The text of the records as they are then.
  std::string text;
};

void PrintTo(const LandingCase& c, std::ostream* out) { *out << c.name; }

class LookUnderTheLock : public ::testing::TestWithParam<LandingCase> {};

// Another session's save lands between the first look and the lock: the
// look under the lock is what the text shows and what the save compares
// with, so the save goes through; what can no longer be edited is refused.
TEST_P(LookUnderTheLock, IsWhatTheSaveComparesWith) {
  FakeSystem system = WithRecords();
  Original original = Looked(system, "dir/data.uns");
  system.Before(system.calls.size() + 1, [](FakeSystem& s) {
    ASSERT_EQ(s.calls.back(), test::Call::kTakeLock);
    GetParam().land(s);
  });
  const FakeSystem::FileMeta landed_meta = [] {
    FakeSystem landed = WithRecords();
    GetParam().land(landed);
    return landed.meta["dir/data.uns"];
  }();
  {
    EditSystem on = On(system);
    NewRecords records(on, SessionBlocks(), original);
    ASSERT_EQ(records.Take(), GetParam().refusal);
    if (GetParam().refusal.empty()) {
      EXPECT_EQ(TextWritten(system, original), GetParam().text);
      system.files["text.txt"] = "5\n";
      ASSERT_EQ(records.Convert("text.txt", "text.txt").outcome, Outcome::kConverted);
      EXPECT_EQ(records.Commit().outcome, Outcome::kSaved);
      EXPECT_EQ(system.files["dir/data.uns"], Records({5}));
      EXPECT_EQ(system.meta["dir/data.uns"].mode, landed_meta.mode);
    }
  }
  EXPECT_FALSE(system.files.contains(kLock));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Landings, LookUnderTheLock,
                         ::testing::Values(LandingCase{"AWrite",
                                                       [](FakeSystem& s) {
                                                         s.files["dir/data.uns"] = Records({7, 8});
                                                         s.Touch("dir/data.uns");
                                                       },
                                                       "", "7\n1\n"},
                                           // A save like this one: a new file, with a mode of its own, moved over it.
                                           LandingCase{"AFileMovedOverIt",
                                                       [](FakeSystem& s) {
                                                         s.files["dir/data.uns"] = Records({9});
                                                         s.meta["dir/data.uns"].number = 55;
                                                         s.meta["dir/data.uns"].mode = 0600;
                                                         s.Touch("dir/data.uns");
                                                       },
                                                       "", "9\n"},
                                           LandingCase{"Removed", [](FakeSystem& s) { s.files.erase("dir/data.uns"); },
                                                       "dir/data.uns changed as the session began; try again", ""},
                                           LandingCase{"NowALinkElsewhere",
                                                       [](FakeSystem& s) {
                                                         s.files["dir/other.uns"] = s.files["dir/data.uns"];
                                                         s.meta["dir/other.uns"] = s.meta["dir/data.uns"];
                                                         s.files.erase("dir/data.uns");
                                                         s.symbolic_links["dir/data.uns"] = "other.uns";
                                                       },
                                                       "dir/data.uns changed as the session began; try again", ""},
                                           LandingCase{"NowAFifo",
                                                       [](FakeSystem& s) { s.meta["dir/data.uns"].not_regular = true; },
                                                       "dir/data.uns: not a regular file", ""}),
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
  {
    Saving saving(system);
    const SaveResult saved = saving.Convert(GetParam().text);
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
  Saving saving(system);
  ASSERT_EQ(saving.Convert("1\n2\n3\nx\n").outcome, Outcome::kRefused);
  ASSERT_EQ(saving.Convert("9\n").outcome, Outcome::kConverted);
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kSaved);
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
    Saving saving(system);
    ASSERT_EQ(saving.Convert(text).outcome, Outcome::kConverted) << test::Visible(text);
    EXPECT_EQ(saving.records.Records(), records) << test::Visible(text);
    EXPECT_EQ(saving.records.BytesAfterMark(), after_mark) << test::Visible(text);
  }
}

TEST(NewRecords, ManyRecordsAcrossBlocks) {
  FakeSystem system = WithRecords();
  Saving saving(system);
  std::string text;
  std::string records;
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    text += i == 0 ? "0\n" : "3\n";
    records += Records({3 * i});
  }
  system.read_chunk = 1000;
  ASSERT_EQ(saving.Convert(text).outcome, Outcome::kConverted);
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kSaved);
  EXPECT_TRUE(system.files["dir/data.uns"] == records);
}

/// Three blocks of 256 KiB of records and a part of a fourth.
const std::string kFourBlocks = [] {
  std::string text;
  for (int line = 0; line < 3 * 65536 + 100; ++line) text += "1\n";
  return text;
}();

struct BlockWriteCase {
  const char* name;
  std::size_t block;   // from 0
  bool takes_nothing;  // else refused
};

void PrintTo(const BlockWriteCase& c, std::ostream* out) { *out << c.name; }

class BlockWrite : public ::testing::TestWithParam<BlockWriteCase> {};

// A block that is refused, or that the disk takes nothing of, stops the
// conversion there, whichever block it is: the records never go on after a
// gap.
TEST_P(BlockWrite, ThatFailsStopsTheConversion) {
  std::vector<std::size_t> writes;
  {
    FakeSystem probe = WithRecords();
    Saving saving(probe);
    const std::size_t start = probe.calls.size();
    ASSERT_EQ(saving.Convert(kFourBlocks).outcome, Outcome::kConverted);
    for (std::size_t n = start + 1; n <= probe.calls.size(); ++n) {
      if (probe.calls[n - 1] == test::Call::kWrite) writes.push_back(n);
    }
    ASSERT_EQ(writes.size(), 4u) << "one write a block";
  }
  FakeSystem system = WithRecords();
  {
    Saving saving(system);
    if (GetParam().takes_nothing) {
      system.Shorten(writes[GetParam().block], 0);
    } else {
      system.Fail(writes[GetParam().block], FakeSystem::kInputOutputError);
    }
    const SaveResult converted = saving.Convert(kFourBlocks);
    EXPECT_EQ(converted.outcome, Outcome::kFailed);
    EXPECT_EQ(converted.failure, "the new file for dir/data.uns: " +
                                     (GetParam().takes_nothing ? "nothing could be written"
                                                               : test::ErrorWords(FakeSystem::kInputOutputError)));
  }
  EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
  EXPECT_FALSE(system.files.contains(kLock));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockWrite,
                         ::testing::Values(BlockWriteCase{"FirstRefused", 0, false},
                                           BlockWriteCase{"SecondRefused", 1, false},
                                           BlockWriteCase{"FirstTakesNothing", 0, true},
                                           BlockWriteCase{"LastRefused", 3, false}),
                         test::ByName());

TEST(NewRecords, AnInterruptionDuringTheConversionLeavesNothing) {
  FakeSystem system = WithRecords();
  std::string text;
  for (int line = 0; line < 100'000; ++line) text += "1\n";
  system.CatchInterruptions();
  {
    Saving saving(system);
    // During the first read of the text, after its open, long before the
    // first block is full.
    system.Interrupt(system.calls.size() + 2, 15);
    system.Before(system.calls.size() + 2, [](FakeSystem& s) { ASSERT_EQ(s.calls.back(), test::Call::kRead); });
    EXPECT_THROW(saving.Convert(text), EInterrupted);
  }
  EXPECT_EQ(system.files.count(kLock), 0u);
  EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

TEST(NewRecords, AFolderNotFlushedIsStillASave) {
  FakeSystem system = WithRecords();
  Saving saving(system);
  ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
  // flush, open, read, read, close, status, the lock's name, publish, folder
  system.Fail(system.calls.size() + 9, kFileAccessDenied);
  const SaveResult saved = saving.records.Commit();
  EXPECT_EQ(system.calls.end()[-2], test::Call::kFlushFolder);
  EXPECT_EQ(saved.outcome, Outcome::kNotFlushed);
  EXPECT_EQ(saved.failure, "dir: " + test::ErrorWords(kFileAccessDenied));
  EXPECT_EQ(system.files["dir/data.uns"], Records({7}));
}

struct EndFailureCase {
  const char* name;
  /// The call of the save that fails, counted from its start.
  std::size_t call;
  test::Call kind;
  std::string failure;
};

void PrintTo(const EndFailureCase& c, std::ostream* out) { *out << c.name; }

class EndOfTheSave : public ::testing::TestWithParam<EndFailureCase> {};

// A call that fails before the move replaces nothing: records that cannot
// be read again at the last look are not replaced either, since nobody can
// tell whether someone changed them.
TEST_P(EndOfTheSave, ThatFailsReplacesNothing) {
  FakeSystem system = WithRecords();
  {
    Saving saving(system);
    ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
    const std::size_t start = system.calls.size();
    system.Fail(start + GetParam().call, FakeSystem::kInputOutputError);
    system.Before(start + GetParam().call, [](FakeSystem& s) { ASSERT_EQ(s.calls.back(), GetParam().kind); });
    const SaveResult saved = saving.records.Commit();
    EXPECT_EQ(saved.outcome, Outcome::kFailed);
    EXPECT_EQ(saved.failure, GetParam().failure + test::ErrorWords(FakeSystem::kInputOutputError));
  }
  EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
  EXPECT_FALSE(system.files.contains(kLock));
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EndOfTheSave,
    ::testing::Values(EndFailureCase{"Flush", 1, test::Call::kFlushToDisk, "the new file for dir/data.uns: "},
                      EndFailureCase{"OpenAgain", 2, test::Call::kOpenForReading,
                                     "dir/data.uns: cannot be read again to see that nobody changed it: "},
                      EndFailureCase{"ReadAgain", 3, test::Call::kRead,
                                     "dir/data.uns: cannot be read again to see that nobody changed it: "},
                      EndFailureCase{"LastStatus", 6, test::Call::kStatusOf, "dir/data.uns: "},
                      EndFailureCase{"Move", 8, test::Call::kPublish, "dir/data.uns: "}),
    test::ByName());

struct LostCase {
  const char* name;
  /// What someone does to the lock's name while the session holds it.
  void (*take)(FakeSystem&);
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LockLost : public ::testing::TestWithParam<LostCase> {};

// The lock's name is no longer this session's file just before the move:
// nothing is moved over the records, and whatever is at the name now is
// someone else's, left exactly as it is, then and when the session ends.
TEST_P(LockLost, ReplacesNothingAndLeavesTheNameAlone) {
  FakeSystem system = WithRecords();
  std::map<std::string, std::string> files;
  FakeSystem::FileMeta lock_meta;
  std::set<std::string> folders;
  std::map<std::string, std::string> links;
  {
    Saving saving(system);
    ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
    // flush, open, read, read, close, status, then the look at the lock's name
    system.Before(system.calls.size() + 7, [](FakeSystem& s) {
      ASSERT_EQ(s.calls.back(), test::Call::kNames);
      GetParam().take(s);
    });
    EXPECT_EQ(saving.records.Commit().outcome, Outcome::kLockLost);
    files = ButTheNewFile(system.files);
    lock_meta = system.meta[kLock];
    folders = system.folders;
    links = system.symbolic_links;
  }
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), test::Call::kPublish), 0);
  EXPECT_EQ(system.files["dir/data.uns"], Records({100, 105, 95}));
  EXPECT_EQ(system.files, files);
  if (files.contains(kLock)) {
    EXPECT_EQ(system.meta[kLock], lock_meta);
  }
  EXPECT_EQ(system.folders, folders);
  EXPECT_EQ(system.symbolic_links, links);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

/// The lock's name taken from the session: its file removed, by hand.
void RemoveTheLock(FakeSystem& system) {
  system.files.erase(kLock);
  system.meta.erase(kLock);
  system.held_locks.erase(kLock);
}

INSTANTIATE_TEST_SUITE_P(Takers, LockLost,
                         ::testing::Values(LostCase{"Removed", RemoveTheLock},
                                           // ... and another session took it anew, and holds it.
                                           LostCase{"AnotherSessionsLock",
                                                    [](FakeSystem& s) {
                                                      RemoveTheLock(s);
                                                      LockFile(s, "");
                                                      s.held_locks.insert(kLock);
                                                    }},
                                           LostCase{"ALinkToTheRecords",
                                                    [](FakeSystem& s) {
                                                      RemoveTheLock(s);
                                                      s.symbolic_links[kLock] = "data.uns";
                                                    }},
                                           LostCase{"AFolder",
                                                    [](FakeSystem& s) {
                                                      RemoveTheLock(s);
                                                      s.folders.insert(kLock);
                                                    }}),
                         test::ByName());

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
  Saving saving(system);
  ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
  if (GetParam().at_the_last_look) {
    system.Before(system.calls.size() + 6, [](FakeSystem& s) {
      ASSERT_EQ(s.calls.back(), test::Call::kStatusOf);
      GetParam().change(s);
    });
  } else {
    GetParam().change(system);
  }
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kRecordsChanged);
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
  Saving saving(system, "new.uns");
  ASSERT_EQ(saving.Convert("7\n").outcome, Outcome::kConverted);
  system.files["new.uns"] = Records({9});
  EXPECT_EQ(saving.records.Commit().outcome, Outcome::kRecordsChanged);
  EXPECT_EQ(system.files["new.uns"], Records({9}));
}

}  // namespace
}  // namespace delvox::edit
