// Shared test helpers: an in-memory System that can fail or shorten any call,
// and a temporary directory that removes itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/source_line_reader.h"
#include "platform/platform.h"

namespace delvox::test {

/// Thrown by FakeSystem::EndProcess so that a test sees the exit status.
struct ProcessExit {
  int status;
};

/// The operations a FakeSystem counts, in the order a run makes them.
enum class Call {
  kOpenForReading,
  kCreateAlways,
  kRead,
  kWrite,
  kClose,
  // The save's calls.
  kStatusOf,
  kStatusOfOpen,
  kFinalName,
  kMayWrite,
  kTakeLock,
  kCreateBeside,
  kNames,
  kCreateNew,
  kEmpty,
  kCopyAttributes,
  kFlushToDisk,
  kPublish,
  kRemove,
  kFlushFolder,
  // The editing session's calls (the environment and the interruptions are
  // no I/O, and are not counted).
  kMakePrivateFolder,
  kRemoveFolder,
  kRunAndWait,
  kOpenTerminal,
};

/// Files live in `files`, standard output and error in `out` and `err`.
/// Calls are numbered from 1 in the order they are made; `Fail(n, code)`
/// refuses call n with that code (its words: "error CODE"), `Shorten(n,
/// count)` lets call n transfer only count bytes.
///
/// For a save and an editing session it keeps, besides the files' bytes, the
/// status of each file (meta), symbolic links, folders, locks, the
/// environment, a controlling terminal, interruptions planned by call number,
/// and an editor that is a function of the system.
class FakeSystem : public platform::System, public platform::SaveFiles, public platform::EditSession {
 public:
  static constexpr platform::FileHandle kStandardInput = 0;
  static constexpr platform::FileHandle kStandardOutput = 1;
  static constexpr platform::FileHandle kStandardError = 2;
  /// The controlling terminal, for reading and writing.
  static constexpr platform::FileHandle kTerminal = 3;
  /// A refused write to a pipe whose reader has gone, and another refusal,
  /// numbered as Linux reports them (kErrnoBase + EPIPE, + EIO).
  static constexpr int kBrokenPipe = platform::kErrnoBase + 32;
  static constexpr int kInputOutputError = platform::kErrnoBase + 5;
  /// A call that waited and came back for an interruption (EINTR).
  static constexpr int kInterruptedCall = platform::kErrnoBase + 4;

  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;
  /// At most this many bytes per read, as a pipe or a device may deliver.
  std::size_t read_chunk = static_cast<std::size_t>(-1);
  /// Standard input's bytes; nothing: there is no standard input.
  std::optional<std::string> in;
  /// The file that standard input comes from, for StandardStreamsLeadingTo.
  std::string standard_input_file;
  bool has_standard_output = true;
  platform::DeviceType standard_output_type = platform::DeviceType::kOther;
  platform::DeviceType standard_error_type = platform::DeviceType::kOther;
  /// The files that standard output and error lead to as well (as
  /// /dev/stdout does), for StandardStreamsLeadingTo; their writes still land
  /// in `out` and `err`.
  std::string standard_output_file;
  std::string standard_error_file;
  std::string out;
  std::string err;
  /// Every write to standard output, one entry per call.
  std::vector<std::string> out_writes;
  std::vector<Call> calls;

  /// What a file is besides its bytes; a file without an entry is a regular
  /// file of mode 0644 with one link, owned by 0.
  struct FileMeta {
    std::uint32_t mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t links = 1;
    bool not_regular = false;  // a FIFO or a device
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    /// Extended attributes, ACLs among them: name to value.
    std::map<std::string, std::string> attributes;

    bool operator==(const FileMeta&) const = default;
  };
  std::map<std::string, FileMeta> meta;
  /// Symbolic links: name to target (a relative target is read from the
  /// link's folder).
  std::map<std::string, std::string> symbolic_links;
  std::set<std::string> folders;
  /// Files that are not writable for a reason other than their permissions
  /// (a read-only mount, an immutable file): the refusal's code.
  std::map<std::string, int> unwritable;
  /// Folders in which nothing may be created.
  std::set<std::string> closed_folders;
  /// Files that are mounts of their own.
  std::set<std::string> mount_points;
  /// Lock files that a live session holds.
  std::set<std::string> held_locks;
  /// Whether CreateBeside makes a file without a name, as Linux's O_TMPFILE
  /// does; otherwise it names it, as a system without them must.
  bool unnamed_files = true;
  /// Extended attributes that the system refuses to set.
  std::set<std::string> refused_attributes;
  std::uint32_t umask = 022;
  /// Whether the process runs as root: CopyAttributes copies the owner too.
  /// Anyone else is user 1000, a member of the groups in member_of.
  bool root = false;
  std::set<std::uint32_t> member_of = {1000};
  std::map<std::string, std::string> environment;
  /// Whether there is a controlling terminal, what is typed at it, and
  /// what was written to it.
  bool terminal = false;
  std::string typed;
  std::string tty;
  /// The editor: what a run of words does to the system; by default it ends
  /// with status 0 and changes nothing.
  std::function<platform::ProgramRun(FakeSystem&, const std::vector<std::string>&)> run;
  /// Every run, in order.
  std::vector<std::vector<std::string>> runs;

  void Fail(std::size_t call_number, int code) { faults_[call_number] = {code, 0}; }
  void Shorten(std::size_t call_number, std::size_t count) { faults_[call_number] = {0, count}; }
  /// The signal arrives during call n: noted when interruptions are caught
  /// (a read of the terminal or standard input, the wait for the editor and
  /// an open come back refused, any other call completes; so does any such
  /// call after it, which would wait), else the end of the process, as the
  /// signal's default action (ProcessExit with 128 + it).
  void Interrupt(std::size_t call_number, int signal_number) { interrupts_[call_number] = signal_number; }
  /// Something that another program does just before call n is made.
  void Before(std::size_t call_number, std::function<void(FakeSystem&)> act) { before_[call_number] = std::move(act); }
  /// Files whose handles are still open.
  std::size_t OpenFiles() const { return handles_.size(); }
  /// The names under which `files` and `meta` keep the files that have no
  /// name yet.
  std::vector<std::string> Unnamed() const { return {unnamed_.begin(), unnamed_.end()}; }

  std::vector<std::string> Arguments() override { return arguments; }
  platform::OpenResult OpenForReading(const std::string& name, platform::ReadSharing sharing) override;
  platform::OpenResult CreateAlways(const std::string& name) override;
  platform::TransferResult Read(platform::FileHandle file, void* buffer, std::size_t size) override;
  platform::TransferResult Write(platform::FileHandle file, const void* data, std::size_t size) override;
  platform::Error Close(platform::FileHandle file) override;
  platform::FileHandle StandardInput() override { return in ? kStandardInput : platform::kNoFile; }
  platform::FileHandle StandardOutput() override { return has_standard_output ? kStandardOutput : platform::kNoFile; }
  platform::FileHandle StandardError() override { return kStandardError; }
  platform::DeviceType DeviceTypeOf(platform::FileHandle file) override;
  platform::StandardStreams StandardStreamsLeadingTo(platform::FileHandle file) override;
  platform::StandardStreams StandardStreamsLeadingTo(const std::string& name) override;
  std::string ErrorText(platform::Error error) override { return "error " + std::to_string(error.code); }
  bool IsBrokenPipe(platform::Error error) override { return error.code == kBrokenPipe; }
  std::string ProgramFileName() override { return "delvox"; }
  /// A fixed offset for every raise, and 0 for no address, as the real one.
  std::uintptr_t OffsetInImage(const void* address) override { return address == nullptr ? 0 : 0x1234ABCD; }
  void ToConsoleCharset(std::string&) override {}

  std::optional<std::string> Environment(const std::string& name) override;

  platform::StatusResult StatusOf(const std::string& name) override;
  platform::NameResult FinalName(const std::string& name) override;
  platform::WriteAccess MayWrite(const std::string& name) override;
  platform::StatusResult StatusOfOpen(platform::FileHandle file) override;
  platform::LockResult TakeLock(const std::string& name) override;
  platform::NewFileResult CreateBeside(const std::string& folder, std::uint32_t mode) override;
  bool Names(const std::string& name, platform::FileHandle file) override;
  platform::OpenResult CreateNew(const std::string& name, std::uint32_t mode) override;
  platform::Error Empty(platform::FileHandle file) override;
  platform::Error CopyAttributes(platform::FileHandle file, const std::string& from_name,
                                 const platform::FileStatus& from) override;
  platform::Error FlushToDisk(platform::FileHandle file) override;
  platform::Error Publish(platform::FileHandle file, const std::string& name, const std::string& to) override;
  platform::Error Remove(platform::FileHandle file, const std::string& name) override;
  platform::Error FlushFolder(const std::string& folder) override;

  platform::NameResult MakePrivateFolder(const std::string& prefix) override;
  platform::Error RemoveFolder(const std::string& name) override;
  platform::ProgramRun RunAndWait(const std::vector<std::string>& words) override;
  platform::Terminal OpenTerminal() override;
  /// Counted as the reads and opens that they are (kOpenForReading, kRead).
  platform::OpenResult OpenText(const std::string& name) override;
  platform::TransferResult WaitAndRead(platform::FileHandle file, void* buffer, std::size_t size) override;
  void CatchInterruptions() override { catching_ = true; }
  int Interruption() override { return interruption_; }

  /// A file changed from outside, as another program would change it: its
  /// modification and change times move on.
  void Touch(const std::string& name) { meta[name].modified = meta[name].changed = ++clock_; }
  /// Its status changed from outside (chmod, chown, an ACL): the change time
  /// moves on.
  void Change(const std::string& name) { meta[name].changed = ++clock_; }

 protected:
  void EndProcess(int status) override { throw ProcessExit{status}; }

 private:
  struct Fault {
    int code;
    std::size_t count;
  };
  struct Handle {
    std::string name;
    std::size_t position = 0;
    bool readers_only = false;
  };

  /// Counts a call; the fault planned for it, if any. A call that waits
  /// comes back refused when an interruption arrives during it.
  std::optional<Fault> Count(Call call, bool waits = false);
  /// A new file's meta, owned as this process's files are.
  FileMeta NewMeta(std::uint32_t mode);

  std::map<std::size_t, Fault> faults_;
  std::map<std::size_t, int> interrupts_;
  std::map<std::size_t, std::function<void(FakeSystem&)>> before_;
  bool catching_ = false;
  int interruption_ = 0;
  std::map<platform::FileHandle, Handle> handles_;
  /// The handles that hold a lock, and the lock's name when taken.
  std::map<platform::FileHandle, std::string> lock_handles_;
  /// The file number of each handle's file that the save's calls made, for
  /// Names and Remove.
  std::map<platform::FileHandle, std::uint64_t> file_numbers_;
  /// The files that have no name yet, under names of their own that no
  /// test uses; gone when their handle closes.
  std::set<std::string> unnamed_;
  std::size_t in_position_ = 0;
  std::size_t typed_position_ = 0;
  platform::FileHandle next_handle_ = 100;
  std::int64_t clock_ = 1000;
  std::uint64_t next_number_ = 1;
  int next_folder_ = 1;
  int next_fresh_ = 1;
};

/// The rest of the text as its pieces tell it: their bytes, a CR for each
/// CR and an LF for each line end, up to the end of the text.
inline std::string TextOfPieces(SourceLineReader& reader) {
  using End = SourceLineReader::LinePiece::End;
  std::string text;
  for (;;) {
    const SourceLineReader::LinePiece piece = reader.NextPiece();
    text += piece.bytes;
    if (piece.end == End::kTextEnd) return text;
    if (piece.end == End::kCarriageReturn) text += '\r';
    if (piece.end == End::kLineEnd) text += '\n';
  }
}

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes, unless it is to be kept.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  /// Leaves the directory and everything in it in place, to be looked at.
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::string& bytes);

/// Bytes made visible as delvox-check's quotes show them (VisibleBytes), for
/// reports of mismatched bytes.
std::string Visible(const std::string& bytes);

/// The bytes of 32-bit little-endian records, for comparing record files.
std::string Records(std::initializer_list<std::uint32_t> records);

/// What a companion program prints for --version, LF line ends: its name, the
/// version, and the lines of copyright and licence.
std::string VersionText(std::string_view program);

// Names of the cases of value-parameterised tests. GoogleTest takes them from
// the name generator, CMake's test discovery from the printed parameter (raw
// bytes, pointers included, for a struct without PrintTo): a suite gives both
// the same name, made of letters, digits and underscores only.

/// Words as one name: each run of letters and digits, its first letter made
/// upper case ("empty pair, then x" gives EmptyPairThenX).
std::string NameOfWords(std::string_view words);
/// Any bytes as a name, for a table of texts: letters and digits as they are,
/// every other byte as a word of its own (Sp, Minus, Plus, Dollar, Dot, Tab,
/// Cr, Lf, Nul, CtrlZ, or Byte and two hexadecimal digits), the pieces joined
/// by underscores; Empty for none ("  -12" gives Sp_Sp_Minus_12).
std::string NameOfText(std::string_view text);

/// The name generator of a suite whose parameter has a name member.
struct ByName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

/// text with each LF as the system's line end, as the programs write their
/// lines.
std::string Native(std::string_view text);

/// FakeSystem's words for an error code ("error 2"), for the messages that
/// a test expects of a code it names.
std::string ErrorWords(int code);

}  // namespace delvox::test
