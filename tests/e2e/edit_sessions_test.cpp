// delvox-edit's sessions end to end: two and three of them on one record
// file at once, the lock of a live session, the leftover of a killed one and
// what else may stand at the lock's name, on Linux and on Windows under Wine
// (batch-file editors there, which run the editor of the tests); and on Linux
// only, what changes underneath while the editor is open, what a save keeps
// (mode, owner, extended attributes, ACLs), the refusals and the warning that
// a run as nobody meets, and the private folder's name and end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "edit_support.h"

namespace delvox::e2e {
namespace {

namespace fs = std::filesystem;

const uid_t kNobody = 65534;

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

/// The value of an extended attribute, or nothing when the file has none of
/// that name.
std::optional<std::string> Attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

/// The sandbox of edit_support.h, r.uns readable by all, and the tools of
/// ACLs.
class Sessions : public EditSandbox {
 protected:
  void SetUp() override {
    if (HasWrapper()) GTEST_SKIP() << "Linux only: the editors are shell scripts, the users and ACLs Linux's";
    EditSandbox::SetUp();
    fs::permissions(sandbox_ / "r.uns", fs::perms(0644));
  }

  /// Another program, run in the sandbox (setfacl, getfacl).
  RunResult Command(std::vector<std::string> words) {
    RunOptions options = sandbox_.Options({});
    options.command = std::move(words);
    return RunDelvox(options);
  }

  /// getfacl's entries for a file of the sandbox, as they are set (the mask
  /// is among them).
  std::string Acl(const std::string& name) {
    const RunResult result = Command({"getfacl", "--omit-header", "--no-effective", name});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out;
  }

  /// Skips the test when setfacl is missing or the file system takes no ACL.
  bool AclsWork() {
    WriteFile(sandbox_ / "probe", "");
    const RunResult result = Command({"setfacl", "-m", "u:nobody:r", "probe"});
    fs::remove(sandbox_ / "probe");
    return result.exit_status == 0;
  }
};

/// The path after "your text is kept at " at the end of a message, or "".
std::string KeptText(const std::string& err) {
  const std::string said = "; your text is kept at ";
  const std::size_t at = err.rfind(said);
  if (at == std::string::npos || !err.ends_with("\n")) return {};
  const std::size_t end = err.ends_with("\r\n") ? err.size() - 2 : err.size() - 1;
  return err.substr(at + said.size(), end - at - said.size());
}

// ---------------------------------------------------------------------------
// Sessions at once, on both systems

/// The sandbox for sessions that run on Linux and, with DELVOX_WRAPPER, on
/// Windows under Wine. An editor is a shell script on Linux and a batch file
/// on Windows, which runs the editor of the tests (tests/e2e/windows), found
/// through WINEPATH; delvox-edit adds the text's name as the last argument
/// of either. Wine gives a Windows program its own folder for temporary
/// files, whatever TMPDIR, TMP or TEMP say: the private folders are looked
/// for there, and those that a test leaves are removed with it.
class SessionsAtOnce : public EditSandbox {
 protected:
  void SetUp() override {
    EditSandbox::SetUp();
    windows_ = ProgramBinary("delvox").ends_with(".exe");
    if (windows_) before_ = WinePrivateFolders();
  }

  void TearDown() override {
    if (!windows_) return;
    std::error_code ignored;
    for (const fs::path& folder : PrivateFolders()) fs::remove_all(folder, ignored);
  }

  /// An editor named name: a shell script (its body after #!/bin/sh) on
  /// Linux, a batch file name.bat (its lines, @echo off before them) on
  /// Windows; the EDITOR that runs it with these arguments.
  std::string Editor(const std::string& name, const std::string& shell, const std::vector<std::string>& batch,
                     const std::string& arguments = "") {
    const std::string after = arguments.empty() ? "" : " " + arguments;
    if (!windows_) {
      Script(name + ".sh", shell);
      return "./" + name + ".sh" + after;
    }
    std::string lines = "@echo off\r\n";
    for (const std::string& line : batch) lines += line + "\r\n";
    WriteFile(sandbox_ / (name + ".bat"), lines);
    return name + ".bat" + after;
  }

  /// delvox-edit with this editor and these arguments; on Windows the
  /// programs of the tests on its PATH, and no TMPDIR.
  RunOptions Options(const std::string& editor, std::vector<std::string> arguments = {"r.uns"}) {
    RunOptions options = EditSandbox::Options(editor, std::move(arguments));
    if (windows_) {
      // TMPDIR means nothing to a Windows program, and Wine would make its
      // own files in it, and start a server of its own there.
      std::erase_if(options.environment, [](const std::string& variable) { return variable.starts_with("TMPDIR="); });
      std::string programs = "Z:" + fs::path(ProgramBinary("delvox")).parent_path().string();
      std::replace(programs.begin(), programs.end(), '/', '\\');
      options.environment.push_back("WINEPATH=" + programs);
    }
    return options;
  }

  /// A message line as the system's programs end it.
  std::string Line(const std::string& words) const { return words + (windows_ ? "\r\n" : "\n"); }
  /// A text with the system's line ends: CR LF on Windows.
  std::string Text(const std::string& text) const {
    if (!windows_) return text;
    // Built by appending: an insert in place is what GCC 12 at -O3 warns of.
    std::string native;
    for (const char byte : text) {
      if (byte == '\n') native += '\r';
      native += byte;
    }
    return native;
  }

  /// The private folders that sessions left: tmp's entries on Linux; on
  /// Windows the folders of delvox-edit in Wine's that were not there when
  /// the test began.
  std::vector<fs::path> PrivateFolders() {
    if (!windows_) return TmpEntries();
    std::vector<fs::path> left;
    for (const fs::path& folder : WinePrivateFolders()) {
      if (!before_.contains(folder)) left.push_back(folder);
    }
    return left;
  }

  /// A name that delvox-edit said, as this test can open it: a Windows name
  /// on drive C: (Wine's prefix) or Z: (the root) as its Linux path.
  fs::path Said(std::string name) const {
    if (!windows_) return name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with("Z:/")) return name.substr(2);
    if (name.starts_with("C:/")) return WinePrefix() / "drive_c" / name.substr(3);
    return name;
  }

  /// How delvox-edit names a file of the sandbox that it reaches through a
  /// link: its final name, which on Windows is the full one on drive Z:.
  std::string FinalNameOf(const std::string& name) const {
    if (!windows_) return name;
    std::string windows = "Z:" + fs::canonical(sandbox_.path()).string() + "/" + name;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  bool windows_ = false;

 private:
  static fs::path WinePrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr ? fs::path(prefix) : fs::path(std::getenv("HOME")) / ".wine";
  }

  /// The folders of delvox-edit in the folders for temporary files of
  /// Wine's users.
  static std::set<fs::path> WinePrivateFolders() {
    std::set<fs::path> folders;
    std::error_code error;
    for (const auto& user : fs::directory_iterator(WinePrefix() / "drive_c" / "users", error)) {
      for (const auto& entry : fs::directory_iterator(user.path() / "Temp", error)) {
        if (entry.path().filename().string().starts_with("delvox-edit-")) folders.insert(entry.path());
      }
    }
    return folders;
  }

  std::set<fs::path> before_;
};

/// What a session refused by the lock of a live one says.
std::string LockRefusal(const std::string& name, const std::string& lock) {
  return "delvox-edit: " + name + " is being edited in another session, the one that holds " + lock +
         " open; end that one, then try again; nothing is changed";
}

// Sessions started together, each editor changing a line of its own and
// then waiting at a gate that opens once every session has reached it or
// ended, so that their saves come as close together as they can: one saves,
// the others are refused, and no save is ever lost.
struct AtOnceCase {
  const char* name;
  int sessions;
  int rounds;          // on Linux
  int rounds_on_wine;  // where each start takes a good part of a second
};

void PrintTo(const AtOnceCase& c, std::ostream* out) { *out << c.name; }

class AtOnce : public SessionsAtOnce, public ::testing::WithParamInterface<AtOnceCase> {};

TEST_P(AtOnce, NeverTwoSaveAndNoSaveIsLost) {
  const int count = GetParam().sessions;
  const std::string editor = Editor(
      "gate",
      "case $1 in a) sed -i '1s/.*/7/' \"$2\" ;; b) sed -i '3s/.*/-11/' \"$2\" ;;"
      " c) sed -i '2s/.*/9/' \"$2\" ;; esac\n"
      "echo \"$2\" > ran-$1\n"
      // Gone with the sandbox when a failed test leaves the gate shut.
      "while [ ! -e go ] && [ -e gate.sh ]; do sleep 0.001; done\n",
      {"if \"%1\"==\"a\" delvox_test_editor set 1 7 %2", "if \"%1\"==\"b\" delvox_test_editor set 3 -11 %2",
       "if \"%1\"==\"c\" delvox_test_editor set 2 9 %2", "echo %2> ran-%1", "delvox_test_editor await go gate.bat %2"});
  const std::string who[3] = {"a", "b", "c"};
  const std::string records[3] = {Records({7, 12, 2, 2}), Records({100, 105, 94, 94}), Records({100, 109, 99, 99})};
  const std::string texts[3] = {Text("7\n5\n-10\n0\n"), Text("100\n5\n-11\n0\n"), Text("100\n9\n-10\n0\n")};
  const int rounds = windows_ ? GetParam().rounds_on_wine : GetParam().rounds;
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  int saved[3] = {0, 0, 0};
  int refused_at_save = 0;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    WriteFile(sandbox_ / "r.uns", kOld);
    for (const char* name : {"ran-a", "ran-b", "ran-c", "go"}) fs::remove(sandbox_ / name);
    for (const fs::path& entry : PrivateFolders()) fs::remove_all(entry);

    // Each may start first, the next after it by a few hundred
    // microseconds at most.
    const int first = round % count;
    std::unique_ptr<Child> sessions[3];
    for (int i = 0; i < count; ++i) {
      const int at = (first + i) % count;
      if (i != 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
      sessions[at] = std::make_unique<Child>(Options(editor + " " + who[at]));
    }
    const auto at_gate = [&](int i) { return fs::exists(sandbox_ / ("ran-" + who[i])) || !sessions[i]->Running(); };
    ASSERT_TRUE(WaitFor([&] {
      for (int i = 0; i < count; ++i) {
        if (!at_gate(i)) return false;
      }
      return true;
    })) << "neither at the gate nor ended";
    WriteFile(sandbox_ / "go", "");
    RunResult results[3];
    for (int i = 0; i < count; ++i) results[i] = sessions[i]->Finish();

    const std::string now = ReadFile(sandbox_ / "r.uns");
    std::vector<fs::path> kept;
    int saved_now = 0;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE("session " + who[i]);
      const RunResult& result = results[i];
      ASSERT_EQ(result.signal, 0);
      if (result.exit_status == 0) {
        ++saved[i];
        ++saved_now;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(now, records[i]) << "a session said it saved, and its records are not there";
        continue;
      }
      ASSERT_EQ(result.exit_status, 1) << result.err;
      if (result.err == Line(LockRefusal("r.uns", "r.uns.delvox-edit"))) {
        EXPECT_FALSE(fs::exists(sandbox_ / ("ran-" + who[i]))) << "refused by the lock after its editor ran";
        continue;
      }
      // Refused at its save: the text is the user's work, and kept.
      ++refused_at_save;
      const std::string text = KeptText(result.err);
      EXPECT_EQ(result.err, Line("delvox-edit: r.uns changed while you edited it; your text is kept at " + text));
      EXPECT_EQ(ReadFile(Said(text)), texts[i]);
      kept.push_back(Said(text).parent_path());
    }
    EXPECT_EQ(saved_now, 1) << "sessions that said they saved";
    for (int i = 0; i < count; ++i) {
      if (now == records[i]) {
        EXPECT_EQ(results[i].exit_status, 0) << "records of a session that did not save";
      }
    }
    EXPECT_TRUE(now == kOld || now == records[0] || now == records[1] || now == records[2]) << "r.uns is a mix";
    EXPECT_FALSE(LockLeft()) << "the lock stayed";
    std::vector<fs::path> left = PrivateFolders();
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept) << "the private folders are more than the kept texts'";
  }
  std::cout << "[ RACE     ] " << rounds << " rounds of " << count << ": a saved " << saved[0] << ", b saved "
            << saved[1] << ", c saved " << saved[2] << ", " << refused_at_save << " refused at the save (seed " << seed
            << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Sessions, AtOnce,
                         ::testing::Values(AtOnceCase{"Two", 2, 24, 12}, AtOnceCase{"Three", 3, 12, 8}),
                         test::ByName());

// A session whose editor is open keeps every other out, under any name of
// the record file and with --from too, before their editors run; once it has
// saved, the next one edits its records.
TEST_F(SessionsAtOnce, ALiveSessionRefusesASecondOneBeforeItsEditorUntilItEnds) {
  const std::string first_editor = Editor(
      "first", "sed -i '1s/.*/7/' \"$1\"\ntouch ran-first\nwhile [ ! -e go ] && [ -e first.sh ]; do sleep 0.01; done\n",
      {"delvox_test_editor set 1 7 %1", "echo.> ran-first", "delvox_test_editor await go first.bat %1"});
  const std::string second_editor = Editor("second", "touch ran-second\nsed -i '3s/.*/-11/' \"$1\"\n",
                                           {"echo.> ran-second", "delvox_test_editor set 3 -11 %1"});
  WriteFile(sandbox_ / "t.txt", Text("1\n"));
  fs::create_symlink("r.uns", sandbox_ / "link.uns");
  Child first(Options(first_editor));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(sandbox_ / "ran-first") || !first.Running(); }));
  ASSERT_TRUE(fs::exists(sandbox_ / "ran-first")) << first.Finish().err;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"r.uns"}, {"link.uns"}, {"--from", "t.txt", "r.uns"}}) {
    SCOPED_TRACE(arguments.front());
    const RunResult second = RunDelvox(Options(second_editor, arguments));
    // The name as given; the lock is the record file's own, as the link
    // leads to it.
    const std::string& name = arguments.back();
    const std::string lock = name == "link.uns" ? FinalNameOf("r.uns.delvox-edit") : "r.uns.delvox-edit";
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.err, Line(LockRefusal(name, lock)));
    EXPECT_FALSE(fs::exists(sandbox_ / "ran-second")) << "the second session's editor ran";
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
    // The first session's lock is left to it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox_ / "r.uns.delvox-edit")));
  }
  EXPECT_EQ(PrivateFolders().size(), 1u) << "only the first session's private folder";

  WriteFile(sandbox_ / "go", "");
  const RunResult ended = first.Finish();
  EXPECT_EQ(ended.exit_status, 0);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({7, 12, 2, 2}));
  EXPECT_FALSE(LockLeft());

  const RunResult after = RunDelvox(Options(second_editor));
  EXPECT_EQ(after.exit_status, 0);
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(fs::exists(sandbox_ / "ran-second"));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({7, 12, 1, 1}));
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(PrivateFolders().empty());
}

// What a killed session leaves, an empty lock open to all: the next session
// removes it and makes its lock anew, says so, and saves. Whoever still
// holds the old file open keeps it as it was: it is neither reused nor
// renamed, and what they write there never reaches r.uns.
TEST_F(SessionsAtOnce, ALeftoverOfAKilledSessionIsTakenOverAsANewFile) {
  if (!windows_) fs::permissions(sandbox_ / "r.uns", fs::perms(0640));
  const fs::path lock = sandbox_ / "r.uns.delvox-edit";
  WriteFile(lock, "");
  if (!windows_) fs::permissions(lock, fs::perms(0777));
  const int holder = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_NE(holder, -1) << std::strerror(errno);
  struct stat old_file {};
  ASSERT_EQ(fstat(holder, &old_file), 0);

  const RunResult result =
      RunDelvox(Options(Editor("fix", "sed -i '3s/.*/-11/' \"$1\"\n", {"delvox_test_editor set 3 -11 %1"})));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, Line("delvox-edit: r.uns.delvox-edit was left by a session that ended without removing it; "
                             "taken over as a new file"));
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
  if (!windows_) {
    EXPECT_EQ(StatusOf(sandbox_ / "r.uns").st_mode & 07777, 0640u);
  }
  EXPECT_NE(StatusOf(sandbox_ / "r.uns").st_ino, old_file.st_ino) << "the leftover became r.uns";
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(PrivateFolders().empty());

  // The holder's file: unlinked, and as it was.
  struct stat held {};
  ASSERT_EQ(fstat(holder, &held), 0);
  EXPECT_EQ(held.st_nlink, 0u);
  EXPECT_EQ(held.st_size, 0);
  EXPECT_EQ(write(holder, "late", 4), 4);
  close(holder);
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kFixed);
}

// Windows only: another program holds r.uns when the session saves in a way
// that takes no part in sharing or lets it be deleted (Windows still moves
// nothing over a file that is open or mapped, and says access denied):
// letting it be deleted or renamed, asking for its attributes only, or
// through a view mapped in memory. The session says that the file is in
// use, as for any other holder, r.uns stays as it was, the text is kept and
// the lock is gone.
class RecordsHeldAtTheSave : public SessionsAtOnce, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordsHeldAtTheSave, AreInUse) {
  if (!windows_) GTEST_SKIP() << "Windows only: other programs' sharing of open files is a Windows matter";
  RunOptions hold = sandbox_.Options({});
  hold.command = {(fs::path(ProgramBinary("delvox")).parent_path() / "delvox_hold_open.exe").string(), GetParam(),
                  "r.uns"};
  hold.standard_input = "end";  // fed, and its pipe closed, only by Finish()
  Child holder(hold);
  ASSERT_EQ(holder.ReadStandardOutput(8), "holding\n");

  const RunResult result =
      RunDelvox(Options(Editor("fix", "sed -i '3s/.*/-11/' \"$1\"\n", {"delvox_test_editor set 3 -11 %1"})));
  const RunResult released = holder.Finish();
  EXPECT_EQ(released.exit_status, 0) << released.err;
  if (result.exit_status == 0 && std::string_view(GetParam()) != "--share-delete") {
    GTEST_SKIP() << "Wine moves over a file held " << GetParam();
  }
  EXPECT_EQ(result.exit_status, 1);
  const std::string text = KeptText(result.err);
  const std::string after = "; r.uns is unchanged; your text is kept at " + text;
  // The system's words for a sharing violation: Wine's, or Windows' own.
  EXPECT_TRUE(result.err == Line("delvox-edit: r.uns: Sharing violation" + after) ||
              result.err == Line("delvox-edit: r.uns: The process cannot access the file because it is being used by "
                                 "another process" +
                                 after))
      << result.err;
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  EXPECT_EQ(ReadFile(Said(text)), Text("100\n5\n-11\n0\n"));
  EXPECT_FALSE(LockLeft());
}

INSTANTIATE_TEST_SUITE_P(Holders, RecordsHeldAtTheSave, ::testing::Values("--share-delete", "--attributes", "--mapped"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           const std::string_view mode = param_info.param;
                           return mode == "--share-delete" ? std::string("LettingItBeDeleted")
                                  : mode == "--attributes" ? std::string("ItsAttributesOnly")
                                                           : std::string("ThroughAMappedView");
                         });

// What stands at the lock's name and is no lock that a session of this user
// left: a user's file with bytes in it (whole records or not), of other
// names, a link to one or to nothing, a folder, a FIFO, another user's
// file. Every session is refused before its editor runs, with or without
// --from, and it is left exactly as it was, as is what it leads to: not
// moved, renamed, emptied or linked, its change time included. The one
// table of these at this seam; the platform layer's own is in
// src/platform/platform_test.cpp.
struct ThingCase {
  const char* name;
  std::function<void(const fs::path& sandbox)> make;
  /// Why it is in the way, as the message ends after "and ".
  std::string reason;
  /// A Linux matter: a FIFO, users and owners.
  bool linux_only = false;
  /// Run as nobody, r.uns and the folder of texts nobody's.
  bool as_nobody = false;
};

void PrintTo(const ThingCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kNoSessionLeavesIt = ", which no session of delvox-edit leaves; move it elsewhere";
const std::string kAnotherUsers =
    "it belongs to another user, whose session that ended without removing it may have left it; once no session of "
    "theirs edits r.uns, they or root can remove it";

class ThingAtTheLocksName : public SessionsAtOnce, public ::testing::WithParamInterface<ThingCase> {
 protected:
  /// Every entry of the sandbox as lstat tells it and its bytes: the change
  /// time too, which a file moved aside and back, or chowned, would show.
  std::vector<std::string> Everything() {
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.path())) {
      const struct stat status = StatusOf(entry.path());
      std::string line = entry.path().string() + " " + std::to_string(status.st_ino) + " " +
                         std::to_string(status.st_mode) + " " + std::to_string(status.st_nlink) + " " +
                         std::to_string(status.st_uid) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                         std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) + "." +
                         std::to_string(status.st_ctim.tv_nsec);
      if (entry.is_symlink()) {
        line += " -> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        line += " " + ReadFile(entry.path());
      }
      all.push_back(line);
    }
    std::sort(all.begin(), all.end());
    return all;
  }
};

TEST_P(ThingAtTheLocksName, IsLeftAsItWasAndNoSessionBegins) {
  const ThingCase& c = GetParam();
  if (c.linux_only && windows_) GTEST_SKIP() << "Linux only: FIFOs and other users are Linux's here";
  c.make(sandbox_.path());
  const std::string editor = Editor("ed", "touch ran\n", {"echo.> ran"});
  WriteFile(sandbox_ / "t.txt", Text("1\n"));
  if (c.as_nobody) {
    for (const fs::path& path : {sandbox_ / "r.uns", sandbox_ / "tmp"}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
  }
  const std::vector<std::string> before = Everything();
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"r.uns"}, {"--from", "t.txt", "r.uns"}}) {
    SCOPED_TRACE(arguments.front());
    RunOptions options = Options(editor, arguments);
    options.as_nobody = c.as_nobody;
    const RunResult result = RunDelvox(options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, Line("delvox-edit: r.uns.delvox-edit is in the way: editing r.uns takes its lock under "
                               "that name, and " +
                               c.reason + ", then try again; nothing is changed"));
    EXPECT_EQ(Everything(), before);
    EXPECT_FALSE(fs::exists(sandbox_ / "ran"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox_ / "nowhere"))) << "a link is never followed";
    EXPECT_TRUE(PrivateFolders().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ThingAtTheLocksName,
    ::testing::Values(
        ThingCase{"UsersNotes", [](const fs::path& sandbox) { WriteFile(sandbox / "r.uns.delvox-edit", "keep me"); },
                  std::string("it holds bytes, and a lock holds none") + kNoSessionLeavesIt},
        // Whole records long: a killed session of old left such a file; a
        // lock never holds any.
        ThingCase{"UsersWholeRecords",
                  [](const fs::path& sandbox) { WriteFile(sandbox / "r.uns.delvox-edit", "keep me!"); },
                  std::string("it holds bytes, and a lock holds none") + kNoSessionLeavesIt},
        ThingCase{"LinkToAUsersFile",
                  [](const fs::path& sandbox) {
                    WriteFile(sandbox / "mine", "keep me!");
                    fs::create_symlink("mine", sandbox / "r.uns.delvox-edit");
                  },
                  std::string("it is a symbolic link") + kNoSessionLeavesIt},
        ThingCase{"LinkToNothing",
                  [](const fs::path& sandbox) { fs::create_symlink("nowhere", sandbox / "r.uns.delvox-edit"); },
                  std::string("it is a symbolic link") + kNoSessionLeavesIt},
        ThingCase{"Folder",
                  [](const fs::path& sandbox) {
                    fs::create_directory(sandbox / "r.uns.delvox-edit");
                    WriteFile(sandbox / "r.uns.delvox-edit" / "inside", "keep");
                  },
                  std::string("it is no regular file") + kNoSessionLeavesIt},
        ThingCase{"HardLinked",
                  [](const fs::path& sandbox) {
                    WriteFile(sandbox / "mine", "");
                    fs::create_hard_link(sandbox / "mine", sandbox / "r.uns.delvox-edit");
                  },
                  std::string("it has other hard links") + kNoSessionLeavesIt},
        // Without a reader or a writer: no open of it waits.
        ThingCase{"Fifo",
                  [](const fs::path& sandbox) { ASSERT_EQ(mkfifo((sandbox / "r.uns.delvox-edit").c_str(), 0666), 0); },
                  std::string("it is no regular file") + kNoSessionLeavesIt, true},
        ThingCase{"AnotherUsersFile",
                  [](const fs::path& sandbox) {
                    WriteFile(sandbox / "r.uns.delvox-edit", "keep me!");
                    ASSERT_EQ(chown((sandbox / "r.uns.delvox-edit").c_str(), 12345, 12345), 0);
                  },
                  kAnotherUsers, true},
        // Planted by another user in a folder that anyone may write, open
        // to all: nobody could remove it and make the lock, and must not.
        ThingCase{"PlantedForNobody",
                  [](const fs::path& sandbox) {
                    WriteFile(sandbox / "r.uns.delvox-edit", "");
                    fs::permissions(sandbox / "r.uns.delvox-edit", fs::perms(0666));
                  },
                  kAnotherUsers, true, true},
        // What a killed root session leaves, to the owner of the records:
        // not theirs to take, and said whose it may be.
        ThingCase{"RootsLeftoverForTheOwner",
                  [](const fs::path& sandbox) { WriteFile(sandbox / "r.uns.delvox-edit", ""); }, kAnotherUsers, true,
                  true}),
    test::ByName());

// ---------------------------------------------------------------------------
// Changed while the editor is open: never overwritten, the change kept

struct ChangeCase {
  const char* name;
  std::string change;  // a shell command on r.uns, run by the editor
  mode_t mode;
  uid_t owner;
  gid_t group;
  std::string acl;  // getfacl's entries afterwards; empty: no ACL, and getfacl not needed
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedUnderneath : public Sessions, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedUnderneath, IsNeverUndoneAndTheTextIsKept) {
  const ChangeCase& c = GetParam();
  if (!c.acl.empty() && !AclsWork()) GTEST_SKIP() << "setfacl is missing or the file system takes no ACL";
  Script("ed.sh", c.change + " r.uns\nsed -i '3s/.*/-11/' \"$1\"\n");
  const RunResult result = RunDelvox(Options("./ed.sh"));
  const fs::path text = KeptText(result.err);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "delvox-edit: r.uns changed while you edited it; your text is kept at " + text.string() + "\n");
  EXPECT_EQ(text.parent_path().parent_path(), sandbox_ / "tmp");
  EXPECT_EQ(ReadFile(text), "100\n5\n-11\n0\n");
  EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), kOld);
  const struct stat now = StatusOf(sandbox_ / "r.uns");
  EXPECT_EQ(now.st_mode & 07777, c.mode);
  EXPECT_EQ(now.st_uid, c.owner);
  EXPECT_EQ(now.st_gid, c.group);
  if (c.acl.empty()) {
    EXPECT_FALSE(Attribute(sandbox_ / "r.uns", "system.posix_acl_access"));
  } else {
    EXPECT_EQ(Acl("r.uns"), c.acl);
  }
  EXPECT_FALSE(LockLeft());
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderneath,
                         ::testing::Values(ChangeCase{"Mode", "chmod 600", 0600, 0, 0, ""},
                                           ChangeCase{"Owner", "chown 12345", 0644, 12345, 0, ""},
                                           ChangeCase{"Group", "chgrp 12345", 0644, 0, 12345, ""},
                                           // The mode stays 0644: only the change time tells it.
                                           ChangeCase{
                                               "Acl", "setfacl -m u:nobody:r", 0644, 0, 0,
                                               "user::rw-\nuser:nobody:r--\ngroup::r--\nmask::r--\nother::r--\n\n"}),
                         test::ByName());

// ---------------------------------------------------------------------------
// What a save keeps

TEST_F(Sessions, ASaveKeepsTheModeOwnerGroupAttributesAndAcl) {
  if (!AclsWork()) GTEST_SKIP() << "setfacl is missing or the file system takes no ACL";
  const fs::path records = sandbox_ / "r.uns";
  ASSERT_EQ(chown(records.c_str(), 12345, 12345), 0);
  ASSERT_EQ(Command({"setfacl", "-m", "u:nobody:rw", "r.uns"}).exit_status, 0);
  // After the ACL: the group bits of the mode are then its mask.
  fs::permissions(records, fs::perms(0640));
  if (lsetxattr(records.c_str(), "user.delvox.test", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the file system takes no user.* attribute: " << std::strerror(errno);
  }
  const std::string acl = Acl("r.uns");
  ASSERT_EQ(acl, "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::r--\nother::---\n\n");
  const std::optional<std::string> acl_bytes = Attribute(records, "system.posix_acl_access");
  const ino_t before = StatusOf(records).st_ino;

  const RunResult result = RunDelvox(Options("sed -i 3s/.*/-11/"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(records), Records({100, 105, 94, 94}));
  const struct stat now = StatusOf(records);
  EXPECT_NE(now.st_ino, before) << "not replaced by a new file";
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, 12345u);
  EXPECT_EQ(now.st_gid, 12345u);
  EXPECT_EQ(Attribute(records, "user.delvox.test"), "kept");
  EXPECT_EQ(Attribute(records, "system.posix_acl_access"), acl_bytes);
  EXPECT_EQ(Acl("r.uns"), acl);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// As nobody

TEST_F(Sessions, ItsOwnReadOnlyFileIsRefusedBeforeTheEditor) {
  const fs::path records = sandbox_ / "r.uns";
  ASSERT_EQ(chown(records.c_str(), kNobody, kNobody), 0);
  fs::permissions(records, fs::perms(0444));
  RunOptions options = Options("touch ran");
  options.as_nobody = true;
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "delvox-edit: r.uns: it is read-only for you; make it writable to edit it; nothing is changed\n");
  EXPECT_FALSE(fs::exists(sandbox_ / "ran"));
  EXPECT_EQ(ReadFile(records), kOld);
  EXPECT_EQ(StatusOf(records).st_mode & 07777, 0444u);
  EXPECT_FALSE(LockLeft());
  EXPECT_TRUE(TmpEntries().empty());
}

// A folder that nobody may write and enter but not read: the save is made,
// and only the flush of the folder, which needs it open, fails. The records
// are there: status 0, and a warning.
TEST_F(Sessions, AFolderThatCannotBeFlushedIsStillASave) {
  const fs::path folder = sandbox_ / "d";
  fs::create_directory(folder);
  WriteFile(folder / "r.uns", kOld);
  WriteFile(sandbox_ / "t.txt", "1\n2\n");
  for (const fs::path& path : {folder, folder / "r.uns", sandbox_ / "tmp"}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(folder, fs::perms(0300));
  RunOptions options = Options("false", {"--from", "t.txt", "d/r.uns"});
  options.as_nobody = true;
  const RunResult result = RunDelvox(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err,
            "delvox-edit: d/r.uns was saved, but d: Permission denied; the folder may not be on the disk yet\n");
  EXPECT_EQ(ReadFile(folder / "r.uns"), Records({1, 3}));
  EXPECT_EQ(StatusOf(folder / "r.uns").st_uid, kNobody);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "r.uns.delvox-edit")));
  EXPECT_TRUE(TmpEntries().empty());
}

// ---------------------------------------------------------------------------
// The private folder's name

// A TMPDIR relative to the current folder, or one that an editor would take
// for an option: the editor is given an absolute path all the same.
TEST_F(Sessions, ARelativeTmpdirGivesTheEditorAnAbsolutePath) {
  Script("ed.sh", "printf '%s' \"$1\" > arg.txt\nsed -i '3s/.*/-11/' \"$1\"\n");
  for (const std::string tmpdir : {"tmp", "-tmp"}) {
    SCOPED_TRACE("TMPDIR=" + tmpdir);
    fs::create_directories(sandbox_ / tmpdir);
    WriteFile(sandbox_ / "r.uns", kOld);
    RunOptions options = Options("./ed.sh");
    options.environment.back() = "TMPDIR=" + tmpdir;
    const RunResult result = RunDelvox(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(sandbox_ / "r.uns"), Records({100, 105, 94, 94}));
    const fs::path given = ReadFile(sandbox_ / "arg.txt");
    EXPECT_EQ(given.filename(), "r.uns.txt");
    EXPECT_EQ(given.parent_path().parent_path(), fs::canonical(sandbox_ / tmpdir)) << given;
    EXPECT_TRUE(given.parent_path().filename().string().starts_with("delvox-edit-")) << given;
    EXPECT_TRUE(fs::is_empty(sandbox_ / tmpdir));
  }
}

}  // namespace
}  // namespace delvox::e2e
