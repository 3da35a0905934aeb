// Faults and bad input: broken or odd picture and module files, a break at any point of a
// capture, and outputs that can't be written. None may crash the show, change its frames or its
// length, or leave an output that looks whole when it isn't.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "effects/picture_store.h"
#include "effects/spinning_shapes.h"
#include "host/frame_record.h"
#include "host/virtual_clock_audio.h"
#include "player/module_player.h"
#include "show/display.h"
#include "show/intro/show_sequence.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"
#include "support/test_host.h"

extern char** environ;

namespace quob {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::LittleEndian32;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;
using testing::TestHost;
using testing::WriteFileBytes;

constexpr std::uint8_t kEscapePress = 0x01;
constexpr std::uint32_t kShowRetraces = 9377;

// Mode 000 keeps a non-root reader out; root reads anyway, and then the case can't be made.
bool ModeStopsReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

// Root reads and writes whatever a file's mode says. Where the mode alone doesn't keep this user
// out (mode_keeps_out is false), a child process gives up root for the unused user and group ids
// 65534 and runs the checks there: its gtest failures are reported from the child, and its exit
// code says whether it saw any.
constexpr int kChildCannotDropRoot = 90;
constexpr int kChildNotKeptOut = 91;

template <typename KeptOut, typename Checks>
void RunWhereTheModeKeepsOut(KeptOut mode_keeps_out, Checks checks) {
  if (mode_keeps_out()) {
    checks();
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kChildCannotDropRoot);
    if (!mode_keeps_out()) ::_exit(kChildNotKeptOut);
    checks();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kChildCannotDropRoot || WEXITSTATUS(status) == kChildNotKeptOut) {
    GTEST_SKIP() << "the file's mode does not keep this user out, and no other user is at hand";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed in the unprivileged child (above)";
}

template <typename Checks>
void RunUnreadableCase(const std::string& path, Checks checks) {
  RunWhereTheModeKeepsOut([&] { return ModeStopsReading(path); }, checks);
}

// --- quob.2 -----------------------------------------------------------------------------------

enum class PictureKind { kMissing, kBytes, kDirectory, kUnreadable };

struct PictureCase {
  const char* name;
  PictureKind kind;
  int size;  // bytes in the file, for kBytes and kUnreadable
};

std::vector<std::uint8_t> PictureBytes(int size) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + (i * 11 + 3) % 250);
  return b;
}

// Puts the case's quob.2 into dir.
void MakePicture(const PictureCase& c, const TempDir& dir) {
  const std::string path = dir / kPictureFileName;
  const auto bytes = PictureBytes(c.size);
  switch (c.kind) {
    case PictureKind::kMissing:
      return;
    case PictureKind::kDirectory:
      fs::create_directory(path);
      return;
    case PictureKind::kBytes:
    case PictureKind::kUnreadable:
      WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
      if (c.kind == PictureKind::kUnreadable) {
        fs::permissions(path, fs::perms::none);
        // Others may enter the directory, so that only the file's own mode keeps them out.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
      }
      return;
  }
}

template <typename Checks>
void RunPictureCase(const PictureCase& c, const TempDir& dir, Checks checks) {
  if (c.kind == PictureKind::kUnreadable) {
    RunUnreadableCase(dir / kPictureFileName, checks);
  } else {
    checks();
  }
}

bool PictureOpens(const PictureCase& c) { return c.kind == PictureKind::kBytes; }

void EnterLikeTheShow() {
  SetVideoMode(0x13);
  Screen13::Fill(0, Screen13::kShownBytes, 0);
  SpinningShapes();
}

class PictureFaultTest : public ::testing::TestWithParam<PictureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Files, PictureFaultTest,
    ::testing::Values(PictureCase{"Missing", PictureKind::kMissing, 0},
                      PictureCase{"Empty", PictureKind::kBytes, 0},
                      PictureCase{"OneByte", PictureKind::kBytes, 1},
                      PictureCase{"OneByteOver", PictureKind::kBytes, kPictureStoreBytes + 1},
                      PictureCase{"Directory", PictureKind::kDirectory, 0},
                      PictureCase{"Unreadable", PictureKind::kUnreadable, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PictureFaultTest, TheStoreTakesWhatCouldBeReadAndTheEffectRuns) {
  const PictureCase c = GetParam();
  TempDir dir;
  MakePicture(c, dir);
  RunPictureCase(c, dir, [&] {
    std::array<std::uint8_t, kPictureStoreBytes> before{};
    for (int i = 0; i < kPictureStoreBytes; ++i)
      before[i] = static_cast<std::uint8_t>(200 - i % 97);
    PictureStore = before;
    auto expected = before;
    if (PictureOpens(c)) {
      const auto bytes = PictureBytes(c.size);
      std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), expected.size()),
                  expected.begin());
    }

    TestHost host;
    host.keys = {{0, kEscapePress}};
    EXPECT_EQ(testing::RunProcedure(host, EnterLikeTheShow, dir.path().c_str()), 0);
    EXPECT_EQ(PictureStore, expected);
    const auto lines = host.EventLines();
    const std::string open = std::string("0 FileOpen quob.2 ") + (PictureOpens(c) ? "ok" : "fail");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), open), 1) << open;
    EXPECT_EQ(host.console, "") << "no message";
  });
}

// An installed picture is read-only to the user who runs the show (share/quob owned by root):
// it must still be read, since nothing is ever written to it.
TEST(PictureFault, AReadOnlyPictureIsStillRead) {
  TempDir dir;
  const std::string path = dir / kPictureFileName;
  const auto bytes = PictureBytes(kPictureStoreBytes);
  WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  auto checks = [&] {
    PictureStore.fill(0);
    TestHost host;
    host.keys = {{0, kEscapePress}};
    EXPECT_EQ(testing::RunProcedure(host, EnterLikeTheShow, dir.path().c_str()), 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), PictureStore.begin()));
    const auto lines = host.EventLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("0 FileOpen quob.2 ok")), 1);
  };
  RunWhereTheModeKeepsOut(
      [&] {
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd >= 0) ::close(fd);
        return fd < 0;
      },
      checks);
}

TEST_P(PictureFaultTest, TheWholeShowRunsToItsEndAtItsLength) {
  const PictureCase c = GetParam();
  TempDir dir;
  MakePicture(c, dir);
  RunPictureCase(c, dir, [&] {
    TestHost host;
    EXPECT_EQ(RunProgram(host, kIntroProgram, dir.path().string()), 0);
    std::uint32_t last_text_mode = 0;
    for (const auto& [r, t] : host.events) {
      if (t == "SetVideoMode 0x03") last_text_mode = r;
    }
    EXPECT_EQ(last_text_mode, kShowRetraces);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().second, "Exit 0");
  });
}

// --- quob.1 -----------------------------------------------------------------------------------

constexpr std::uint32_t kModuleRetraces = 200;  // the pause and the first effect's start
constexpr int kSampleHeaders = 31;
constexpr std::size_t kTitleBytes = 20;
constexpr std::size_t kSampleHeaderBytes = 30;
constexpr std::size_t kSongLengthAt = kTitleBytes + kSampleHeaders * kSampleHeaderBytes;  // 950
constexpr std::size_t kOrdersAt = kSongLengthAt + 2;
constexpr std::size_t kSignatureAt = kOrdersAt + 128;
constexpr std::size_t kPatternsAt = kSignatureAt + 4;
constexpr std::size_t kPatternBytes = 64 * 4 * 4;

std::string ShippedModule() { return ReadFileBytes(fs::path(QUOB_DATA_DIR) / "quob.1"); }

std::size_t SampleDataAt(const std::string& mod) {
  int highest = 0;
  for (std::size_t i = kOrdersAt; i < kSignatureAt; ++i)
    highest = std::max(highest, int{static_cast<std::uint8_t>(mod[i])});
  return kPatternsAt + static_cast<std::size_t>(highest + 1) * kPatternBytes;
}

// A small but whole module of another tracker's format: one empty pattern, no instruments.
// Padded so that it also has the shape of a 15-instrument MOD: only the loader libxmp picks
// tells it apart.
std::string OtherTrackerModule() {
  std::string s(96, '\0');
  std::memcpy(&s[0], "other tracker", 13);
  s[28] = '\x1a';
  s[29] = 16;  // module type
  auto put16 = [&](std::size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  put16(32, 2);       // orders
  put16(34, 0);       // instruments
  put16(36, 1);       // patterns
  put16(40, 0x1320);  // tracker version
  put16(42, 2);       // unsigned samples
  std::memcpy(&s[44], "SCRM", 4);
  s[48] = 64;                       // global volume
  s[49] = 6;                        // speed
  s[50] = 125;                      // tempo
  s[51] = static_cast<char>(0xB0);  // master volume, stereo
  for (int ch = 0; ch < 32; ++ch)
    s[64 + ch] = static_cast<char>(ch < 4 ? (ch % 2 ? 8 + ch : ch) : 0xFF);
  s += std::string("\x00\xFF", 2);  // order list: pattern 0, end
  s += std::string("\x07\x00", 2);  // pattern 0 at paragraph 7
  s.resize(7 * 16, '\0');
  s += std::string("\x42\x00", 2);  // packed pattern: 66 bytes, 64 empty rows
  s += std::string(64, '\0');
  // Zeros up to the size a 15-instrument MOD read from these bytes would need.
  s.resize(200000, '\0');
  s[470] = 1;
  return s;
}

struct ModuleCase {
  std::string name;
  // The file from the shipped module; nullopt: no file at all.
  std::optional<std::string> (*make)(const std::string& shipped, std::size_t cut);
  std::size_t cut;
};

std::optional<std::string> NoFile(const std::string&, std::size_t) { return std::nullopt; }
std::optional<std::string> CutAt(const std::string& shipped, std::size_t cut) {
  return shipped.substr(0, cut);
}
std::optional<std::string> CutInFirstPattern(const std::string& shipped, std::size_t) {
  return shipped.substr(0, kPatternsAt + kPatternBytes / 2);
}
std::optional<std::string> CutAtSampleData(const std::string& shipped, std::size_t) {
  return shipped.substr(0, SampleDataAt(shipped));
}
std::optional<std::string> CutInLastSample(const std::string& shipped, std::size_t) {
  return shipped.substr(0, shipped.size() - 1);
}
std::optional<std::string> BogusSampleLength(const std::string& shipped, std::size_t) {
  // The first sample claims 128 KiB, more than the whole file holds.
  std::string s = shipped;
  s[kTitleBytes + 22] = static_cast<char>(0xFF);
  s[kTitleBytes + 23] = static_cast<char>(0xFF);
  return s;
}
std::optional<std::string> OtherTracker(const std::string&, std::size_t) {
  return OtherTrackerModule();
}

std::vector<ModuleCase> ModuleCases() {
  std::vector<ModuleCase> cases = {
      {"Missing", NoFile, 0},
      {"Empty", CutAt, 0},
      {"CutInTitle", CutAt, kTitleBytes / 2},
      {"CutAfterTitle", CutAt, kTitleBytes},
  };
  for (int i = 1; i <= kSampleHeaders; ++i) {
    cases.push_back(
        {"CutAfterSampleHeader" + std::to_string(i), CutAt, kTitleBytes + i * kSampleHeaderBytes});
  }
  cases.push_back({"CutInSampleHeader", CutAt, kTitleBytes + kSampleHeaderBytes + 23});
  cases.push_back({"CutAfterSongLength", CutAt, kSongLengthAt + 1});
  cases.push_back({"CutAfterRestart", CutAt, kOrdersAt});
  cases.push_back({"CutInOrderTable", CutAt, kOrdersAt + 64});
  cases.push_back({"CutAfterOrderTable", CutAt, kSignatureAt});
  cases.push_back({"CutInSignature", CutAt, kSignatureAt + 2});
  cases.push_back({"CutAfterSignature", CutAt, kPatternsAt});
  cases.push_back({"CutInFirstPattern", CutInFirstPattern, 0});
  cases.push_back({"CutAfterPatternData", CutAtSampleData, 0});
  cases.push_back({"CutInLastSample", CutInLastSample, 0});
  cases.push_back({"BogusSampleLength", BogusSampleLength, 0});
  cases.push_back({"OtherTrackerFormat", OtherTracker, 0});
  return cases;
}

// A test host with the capture's mixer; it keeps the hash of every frame and whether any
// sample was not zero.
class MixingHost : public TestHost {
 public:
  VirtualClockAudio audio;
  std::vector<std::uint64_t> hashes;
  bool heard = false;
  std::uint16_t load_result = 0xFFFF;

  MixingHost() : record_(kFrameRecordMaxBytes) {}
  AudioOutput* Audio() override { return &audio; }
  void OnRetrace(Pc& pc) override {
    audio.RenderRetrace(block_.data());
    heard =
        heard || std::any_of(block_.begin(), block_.end(), [](std::int16_t s) { return s != 0; });
    if (pc.Retraces() == 1) load_result = PlayerLoadResult();
    hashes.push_back(HashDisplay(pc, frame_, record_.data()));
    TestHost::OnRetrace(pc);
  }

 private:
  std::array<std::int16_t, kSampleFramesPerRetrace * VirtualClockAudio::kChannels> block_{};
  DisplayFrame frame_;
  std::vector<std::uint8_t> record_;
};

struct ModuleRun {
  int exit_code = -1;
  std::vector<std::uint64_t> hashes;
  bool heard = false;
  std::uint16_t load_result = 0;
  std::vector<std::string> events;
};

ModuleRun RunWithModule(const std::optional<std::string>& module) {
  TempDir dir;
  if (module) WriteFileBytes(dir / "quob.1", *module);
  fs::copy_file(fs::path(QUOB_DATA_DIR) / kPictureFileName, dir.path() / kPictureFileName);
  MixingHost host;
  host.stop_after = kModuleRetraces;
  ModuleRun run;
  run.exit_code = RunProgram(host, kIntroProgram, dir.path().string());
  run.hashes = host.hashes;
  run.heard = host.heard;
  run.load_result = host.load_result;
  run.events = host.EventLines();
  return run;
}

class ModuleFaultTest : public ::testing::TestWithParam<ModuleCase> {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(fs::path(QUOB_DATA_DIR) / "quob.1") ||
        !fs::exists(fs::path(QUOB_DATA_DIR) / kPictureFileName))
      return;
    good_ = new ModuleRun(RunWithModule(ShippedModule()));
  }
  static void TearDownTestSuite() {
    delete good_;
    good_ = nullptr;
  }
  void SetUp() override {
    if (!good_) GTEST_SKIP() << "quob.1 and quob.2 are not built";
  }
  static ModuleRun* good_;
};
ModuleRun* ModuleFaultTest::good_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Files, ModuleFaultTest, ::testing::ValuesIn(ModuleCases()),
                         [](const auto& info) { return info.param.name; });

TEST_P(ModuleFaultTest, LoadsNothingAndTheShowRunsSilentWithTheSameFrames) {
  // The reference: the shipped module loads and is heard.
  ASSERT_EQ(good_->load_result, 4);
  ASSERT_TRUE(good_->heard);
  ASSERT_EQ(good_->hashes.size(), kModuleRetraces);

  const ModuleCase c = GetParam();
  const ModuleRun run = RunWithModule(c.make(ShippedModule(), c.cut));
  EXPECT_EQ(run.exit_code, 255);  // the break after retrace 200
  EXPECT_EQ(run.load_result, 0);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "0 PlayerLoad quob.1 0"), 1);
  EXPECT_FALSE(run.heard);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(),
                       std::to_string(kModuleRetraces) + " PlayerClose"),
            1);
  EXPECT_EQ(run.hashes, good_->hashes);
}

TEST(OtherTrackerFixture, IsAModuleLibxmpWouldPlay) {
  // Guards the refusal above: libxmp on its own takes the file, under another loader.
  const std::string s = OtherTrackerModule();
  xmp_test_info info{};
  ASSERT_EQ(xmp_test_module_from_memory(s.data(), static_cast<long>(s.size()), &info), 0);
  EXPECT_STRNE(info.type, "Amiga Protracker/Compatible");
  xmp_context xmp = xmp_create_context();
  EXPECT_EQ(xmp_load_module_from_memory(xmp, s.data(), static_cast<long>(s.size())), 0);
  xmp_free_context(xmp);
}

// --- Data files that are not files on a disk --------------------------------------------------

// A FIFO opened for reading waits for a writer, and one whose writer never writes waits on every
// read; a device never ends. The show (Escape held, so that it soon reaches the picture's file)
// must take each as a missing file and run on. The capture
// gets a break (SIGINT) if it is still running after 20 s and is killed 5 s later, so a hang
// fails the case instead of the suite's time limit.
TEST(OddDataFiles, AFifoOrADeviceAsADataFileIsAMissingFileAndNothingWaits) {
  TempDir none;
  const auto missing = RunCapture("intro --esc-down 0 --dir '" + none.path().string() +
                                  "' --hashes '" + (none / "h") + "'");
  ASSERT_EQ(missing.exit_code, 0);
  const std::string missing_hashes = ReadFileBytes(none / "h");

  enum class Kind { kFifo, kFifoWithIdleWriter, kDevice };
  for (const Kind kind : {Kind::kFifo, Kind::kFifoWithIdleWriter, Kind::kDevice}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempDir dir;
    std::vector<int> writers;
    for (const char* name : {"quob.1", "quob.2"}) {
      const std::string path = dir / name;
      if (kind == Kind::kDevice) {
        fs::create_symlink("/dev/zero", path);
        continue;
      }
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      if (kind == Kind::kFifoWithIdleWriter) {
        // Opened for reading and writing: this process holds the writing end and writes nothing.
        writers.push_back(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_GE(writers.back(), 0);
      }
    }
    const auto r = testing::RunTool(
        "timeout", "-k 5 -s INT 20 '" QUOB_CAPTURE_BIN "' intro --esc-down 0 --dir '" +
                       dir.path().string() + "' --hashes '" + (dir / "h") + "' --events '" +
                       (dir / "e") + "'");
    for (int fd : writers) ::close(fd);
    EXPECT_EQ(r.exit_code, 0) << "255, 124 or 137: the capture hung; " << r.err;
    const std::string events = ReadFileBytes(dir / "e");
    EXPECT_NE(events.find("0 FileOpen quob.1 fail\n"), std::string::npos) << events;
    EXPECT_NE(events.find(" FileOpen quob.2 fail\n"), std::string::npos) << events;
    EXPECT_NE(events.find(" PlayerLoad quob.1 0\n"), std::string::npos) << events;
    EXPECT_TRUE(ReadFileBytes(dir / "h") == missing_hashes) << "the show is the one without files";
  }
}

// --- A break during a capture -----------------------------------------------------------------

constexpr std::size_t kRecordHeaderBytes = 16 + 768;
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::size_t kWavBytesPerRetrace = kSampleFramesPerRetrace * 4;

// Reads up to n bytes; fewer only at the end of the stream.
std::size_t ReadFully(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool EndsWithIend(const std::string& png) {
  static const char kIend[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
  return png.size() >= 20 && png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
         png.compare(png.size() - 12, 12, std::string(kIend, 12)) == 0;
}

struct BreakRun {
  int exit_code = -1;
  std::uint32_t records = 0;  // whole records read from the raw stream
  bool partial_record = false;
  bool retraces_in_order = true;
};

// Runs quob-capture with its raw stream on a pipe that this process reads, one record at a
// time: the capture can't run ahead of the reader by more than the pipe holds, so the break
// lands right after the given retrace. before_break runs just before it, while the capture is
// held by the pipe.
BreakRun CaptureAndBreakAfter(std::uint32_t retrace, const std::vector<std::string>& more,
                              const std::function<void()>& before_break) {
  std::vector<std::string> args = {QUOB_CAPTURE_BIN, "intro", "--dir", QUOB_DATA_DIR, "--raw", "-"};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  BreakRun run;
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return run;
  }

  std::vector<std::uint8_t> record(kFrameRecordMaxBytes);
  bool signalled = false;
  while (true) {
    const std::size_t got = ReadFully(fds[0], record.data(), kRecordHeaderBytes);
    if (got == 0) break;
    const std::uint16_t width = static_cast<std::uint16_t>(record[10] | record[11] << 8);
    const std::uint16_t height = static_cast<std::uint16_t>(record[12] | record[13] << 8);
    const std::size_t rest =
        std::size_t{width} * height + (width == 720 ? DisplayFrame::kTextCells * 2 : 0);
    if (got < kRecordHeaderBytes || std::memcmp(record.data(), "QFRM", 4) != 0 ||
        rest > kFrameRecordMaxBytes - kRecordHeaderBytes ||
        ReadFully(fds[0], record.data() + kRecordHeaderBytes, rest) < rest) {
      run.partial_record = true;
      break;
    }
    ++run.records;
    const std::uint32_t n =
        record[4] | record[5] << 8 | record[6] << 16 | std::uint32_t{record[7]} << 24;
    run.retraces_in_order = run.retraces_in_order && n == run.records;
    if (run.records == retrace && !signalled) {
      before_break();
      ::kill(pid, SIGINT);
      signalled = true;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class BreakTest : public ::testing::TestWithParam<std::uint32_t> {};

// In the pause, at the first effect's first frames, and inside every effect up to the last.
INSTANTIATE_TEST_SUITE_P(Retraces, BreakTest,
                         ::testing::Values(1u, 30u, 60u, 61u, 62u, 1500u, 3720u, 5000u, 7000u,
                                           9300u));

TEST_P(BreakTest, EndsWith255ClosesThePlayerOnceAndLeavesWholeOutputs) {
  const std::uint32_t at = GetParam();
  TempDir out;
  const std::string png_dir = out / "png";
  // An earlier run's outputs: their names hold them whole until the capture ends.
  const std::string earlier = "an earlier run's output\n";
  for (const char* name : {"h", "e", "w.wav"}) WriteFileBytes(out / name, earlier);
  const BreakRun run = CaptureAndBreakAfter(
      at, {"--hashes", out / "h", "--events", out / "e", "--wav", out / "w.wav", "--png", png_dir},
      [&] {
        for (const char* name : {"h", "e", "w.wav"})
          EXPECT_EQ(ReadFileBytes(out / name), earlier) << name << " while the capture runs";
      });

  EXPECT_EQ(run.exit_code, 255);
  EXPECT_FALSE(run.partial_record) << "the raw stream ends inside a record";
  EXPECT_TRUE(run.retraces_in_order);
  // The break is taken at the next retrace, with at most the frames still in the pipe after it.
  EXPECT_GE(run.records, at);
  EXPECT_LE(run.records, at + 2);
  const std::uint32_t k = run.records;

  const auto events = Lines(ReadFileBytes(out / "e"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(std::count_if(
                events.begin(), events.end(),
                [](const std::string& e) { return e.find(" PlayerClose") != std::string::npos; }),
            1);
  EXPECT_EQ(events[events.size() - 2], std::to_string(k) + " PlayerClose");
  EXPECT_EQ(events.back(), std::to_string(k) + " Exit 255");

  // Hashes: one whole line for each retrace the raw stream got.
  const std::string hashes = ReadFileBytes(out / "h");
  const auto lines = Lines(hashes);
  ASSERT_EQ(lines.size(), k);
  EXPECT_EQ(hashes.back(), '\n');
  EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), std::to_string(k));

  // WAV: the header's sizes are those of the data in the file, a whole number of retraces.
  const std::string wav = ReadFileBytes(out / "w.wav");
  ASSERT_GE(wav.size(), kWavHeaderBytes);
  EXPECT_EQ(LittleEndian32(wav, 4), wav.size() - 8);
  EXPECT_EQ(LittleEndian32(wav, 40), wav.size() - kWavHeaderBytes);
  EXPECT_EQ((wav.size() - kWavHeaderBytes) % kWavBytesPerRetrace, 0u);
  EXPECT_EQ((wav.size() - kWavHeaderBytes) / kWavBytesPerRetrace, k);

  // PNG: one whole file for each retrace, nothing else.
  std::uint32_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(png_dir)) {
    ++pngs;
    EXPECT_TRUE(EndsWithIend(ReadFileBytes(entry.path()))) << entry.path().filename();
  }
  EXPECT_EQ(pngs, k);
  char last[16];
  std::snprintf(last, sizeof last, "%05u.png", k);
  EXPECT_TRUE(fs::exists(fs::path(png_dir) / last)) << last;
}

// --- Two captures of one name ----------------------------------------------------------------

// Two captures writing one WAV at the same time, each with its own music (Escape cuts the first
// effect short in one): the name ends up holding one of them whole, never a mix.
TEST(TwoCaptures, OfOneNameLeaveOneOfThemWhole) {
  TempDir out;
  const std::string a = " intro --dir '" QUOB_DATA_DIR "' --to 6000";
  const std::string b = a + " --esc-down 100 --esc-up 101";
  const int code_a = RunCapture(a + " --wav '" + (out / "a.wav") + "'").exit_code;
  const int code_b = RunCapture(b + " --wav '" + (out / "b.wav") + "'").exit_code;
  const std::string alone_a = ReadFileBytes(out / "a.wav");
  const std::string alone_b = ReadFileBytes(out / "b.wav");
  ASSERT_NE(alone_a, alone_b);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string both = out / "both.wav";
    // Prints both exit codes.
    const auto r = testing::RunTool(
        "bash", "-c \"'" QUOB_CAPTURE_BIN "'" + a + " --wav '" + both +
                    "' >/dev/null & a=\\$!; '" QUOB_CAPTURE_BIN "'" + b + " --wav '" + both +
                    "' >/dev/null & b=\\$!; wait \\$a; echo \\$?; wait \\$b; echo \\$?\"");
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{std::to_string(code_a), std::to_string(code_b)}))
        << r.err;
    const std::string got = ReadFileBytes(both);
    EXPECT_TRUE(got == alone_a || got == alone_b) << got.size() << " bytes, a mix";
  }
  // Nothing but the outputs is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 3);
}

// --- A reader that goes away -------------------------------------------------------------------

// The outputs in out of a capture that a write error stopped: the events ("e") end in the exit
// chain at retrace k, the hashes ("h") have a whole line for each retrace to k, the WAV
// ("w.wav") k retraces with the sizes in its header, and with png, "png/" a whole PNG each.
void ExpectWholeUpToTheStop(const TempDir& out, bool png) {
  const auto events = Lines(ReadFileBytes(out / "e"));
  ASSERT_GE(events.size(), 2u);
  const std::uint32_t k = std::stoul(events.back());
  ASSERT_GE(k, 1u);
  EXPECT_EQ(events[events.size() - 2], std::to_string(k) + " PlayerClose");
  EXPECT_EQ(events.back(), std::to_string(k) + " Exit 255");

  const std::string hashes = ReadFileBytes(out / "h");
  ASSERT_EQ(Lines(hashes).size(), k);
  EXPECT_EQ(hashes.back(), '\n');

  const std::string wav = ReadFileBytes(out / "w.wav");
  ASSERT_GE(wav.size(), kWavHeaderBytes);
  EXPECT_EQ(LittleEndian32(wav, 4), wav.size() - 8);
  EXPECT_EQ(LittleEndian32(wav, 40), wav.size() - kWavHeaderBytes);
  EXPECT_EQ(wav.size() - kWavHeaderBytes, k * kWavBytesPerRetrace);

  if (!png) return;
  std::uint32_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(out / "png")) {
    ++pngs;
    EXPECT_TRUE(EndsWithIend(ReadFileBytes(entry.path()))) << entry.path().filename();
  }
  EXPECT_EQ(pngs, k);
}

// The raw stream to a reader that stops after 100 bytes: standard output fails like a full disk,
// with a message and exit code 2, and every other output is finished whole up to the retrace the
// capture stopped at; the video, which is nothing in part, is removed, and the capture says so.
TEST(ClosedStandardOutput, IsAWriteErrorAndEveryOtherOutputIsFinishedWhole) {
  TempDir out;
  const std::string cmd =
      "bash -c \"'" QUOB_CAPTURE_BIN "' intro --dir '" QUOB_DATA_DIR "' --raw - --wav '" +
      (out / "w.wav") + "' --hashes '" + (out / "h") + "' --events '" + (out / "e") + "' --png '" +
      (out / "png") + "' --video '" + (out / "v.mkv") + "' 2>'" + (out / "err") +
      "' | head -c 100 >/dev/null; exit \\${PIPESTATUS[0]}\"";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "141: killed by SIGPIPE";
  const std::string err = ReadFileBytes(out / "err");
  EXPECT_NE(err.find("quob-capture: writing failed: standard output: Broken pipe"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(out / "v.mkv" + ": not finished, and removed"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(out / "v.mkv"));
  EXPECT_FALSE(fs::exists(out / "v.mkv.partial"));

  ExpectWholeUpToTheStop(out, true);
}

// --- Outputs that can't be written ------------------------------------------------------------

// Runs a capture with its standard output sent to shell_stdout and its errors captured.
testing::ToolResult RunCaptureWithStdout(const std::string& args, const std::string& shell_stdout) {
  TempDir io;
  const std::string cmd =
      "'" QUOB_CAPTURE_BIN "' " + args + " >" + shell_stdout + " 2>'" + (io / "err") + "'";
  const int status = std::system(cmd.c_str());
  testing::ToolResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFileBytes(io / "err");
  return r;
}

// Each output on a full disk; what the capture already tests for --raw and --wav isn't repeated.
TEST(FullDisk, EveryOutputOnAFullDiskIsAnErrorNamingIt) {
  struct Case {
    const char* args;
    const char* shell_stdout;
    const char* names;
  };
  const Case cases[] = {
      {"intro --to 300 --hashes /dev/full", "/dev/null", "/dev/full"},
      {"intro --to 5 --events /dev/full", "/dev/null", "/dev/full"},
      {"intro --to 30 --raw -", "/dev/full", "standard output"},
      // Only the banner goes to standard output here.
      {"intro --to 5", "/dev/full", "standard output"},
  };
  for (const Case& c : cases) {
    const auto r = RunCaptureWithStdout(c.args, c.shell_stdout);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << c.args << ": " << r.err;
    // One message, after whatever the program wrote to standard error.
    const auto lines = Lines(r.err);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("quob-capture:", 0) == 0; }),
              1)
        << c.args << ": " << r.err;
  }
}

// Runs the capture through bash under a resource limit ("ulimit -f 1000").
testing::ToolResult RunCaptureUnder(const std::string& limit, const std::string& args) {
  return testing::RunTool("bash", "-c \"" + limit + "; exec '" QUOB_CAPTURE_BIN "' " + args + "\"");
}

// The dynamic loader could not load the capture under the limit: it never ran.
bool NotLoaded(const testing::ToolResult& r) {
  return r.exit_code == 127 &&
         r.err.find("error while loading shared libraries") != std::string::npos;
}

// A file that reaches the file-size limit fails like one on a full disk: the signal that would
// end the capture on the spot is not taken, the error is told with exit code 2, and every other
// output is finished whole.
TEST(FileSizeLimit, IsAWriteErrorAndEveryOtherOutputIsFinishedWhole) {
  TempDir out;
  // 1,000 KiB: three and a half of the pause's text records, and room for all else.
  const auto r = RunCaptureUnder(
      "ulimit -f 1000", "intro --dir '" QUOB_DATA_DIR "' --to 300 --raw '" + (out / "r") +
                            "' --hashes '" + (out / "h") + "' --events '" + (out / "e") +
                            "' --wav '" + (out / "w.wav") + "' --png '" + (out / "png") + "'");
  EXPECT_EQ(r.exit_code, 2) << "153: ended by SIGXFSZ; " << r.err;
  EXPECT_NE(r.err.find("writing failed: " + (out / "r") + ": File too large"), std::string::npos)
      << r.err;
  EXPECT_EQ(fs::file_size(out / "r"), 1000u * 1024);
  ExpectWholeUpToTheStop(out, true);
}

// The sanitizers' runtimes need address space and descriptors of their own, more than the
// limits below leave: their checks then fail (and report) for want of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Too few file descriptors for every output, whichever output the limit falls on: refused
// before the program starts, naming why, and the earlier run's files as they were.
TEST(FileDescriptorLimit, ARefusedCaptureLeavesEveryFileAsItWas) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build's own checks need descriptors of their own";
  const char* const names[] = {"r", "h", "e", "w.wav"};
  int refused = 0;
  for (int limit = 4; limit <= 16; ++limit) {
    SCOPED_TRACE(limit);
    TempDir out;
    for (const char* name : names) WriteFileBytes(out / name, "an earlier run's output");
    const auto r =
        RunCaptureUnder("ulimit -n " + std::to_string(limit),
                        "intro --to 3 --raw '" + (out / "r") + "' --hashes '" + (out / "h") +
                            "' --events '" + (out / "e") + "' --wav '" + (out / "w.wav") + "'");
    // Descriptors inherited from the test's runner count against the limit too.
    if (NotLoaded(r) || r.exit_code == 0) continue;  // too few for the program, or enough
    ++refused;
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "") << "the program never ran";
    EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.err;
    for (const char* name : names)
      EXPECT_EQ(ReadFileBytes(out / name), "an earlier run's output") << name;
    // Nor is anything left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 4);
  }
  EXPECT_GT(refused, 0) << "no limit tried was too few";
}

// Short of memory or threads under an address-space limit, the capture says so with exit
// code 2 instead of aborting, and the earlier run's file keeps its name.
TEST(MemoryLimit, TooLittleIsToldAndNothingIsReplaced) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build needs more address space than any limit";
  int told = 0;
  for (const int mib : {16, 20, 24, 32, 40, 48, 64, 96, 128}) {
    SCOPED_TRACE(mib);
    TempDir out;
    WriteFileBytes(out / "h", "an earlier run's output");
    const auto r = RunCaptureUnder("ulimit -v " + std::to_string(mib * 1024),
                                   "intro --to 30 --hashes '" + (out / "h") + "' --wav '" +
                                       (out / "w.wav") + "' --png '" + (out / "png") + "'");
    if (NotLoaded(r) || r.exit_code == 0) continue;  // too little for the program, or enough
    ++told;
    EXPECT_EQ(r.exit_code, 2) << "134: aborted; " << r.err;
    EXPECT_TRUE(r.err == "quob-capture: out of memory\n" ||
                r.err.starts_with("quob-capture: cannot start a thread: "))
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFileBytes(out / "h"), "an earlier run's output");
    EXPECT_FALSE(fs::exists(out / "w.wav"));
  }
  EXPECT_GT(told, 0) << "no limit tried was too little";
}

// Just short of what --png needs, the threads start and then an encoder's buffers can't grow:
// that frame is named as out of memory, not an abort. Where that lies depends on the CPUs (each
// thread's stack), so it is found first: the least limit that is enough, then each below it.
TEST(MemoryLimit, JustTooLittleForThePngEncodersIsToldNotAborted) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build needs more address space than any limit";
  const auto run = [](int mib) {
    TempDir out;
    return RunCaptureUnder("ulimit -v " + std::to_string(mib * 1024),
                           "intro --to 70 --png '" + (out / "png") + "'");
  };
  int enough = 2048;
  for (int low = 16; enough - low > 1;) {
    const int mid = (low + enough) / 2;
    (run(mid).exit_code == 0 ? enough : low) = mid;
  }
  ASSERT_LT(enough, 2048) << "no limit tried was enough";
  for (int mib = enough - 16; mib < enough; ++mib) {
    SCOPED_TRACE(mib);
    const auto r = run(mib);
    if (NotLoaded(r) || r.exit_code == 0) continue;
    EXPECT_EQ(r.exit_code, 2) << "134: aborted; " << r.err;
    EXPECT_TRUE(r.err == "quob-capture: out of memory\n" ||
                r.err.starts_with("quob-capture: cannot start a thread: ") ||
                r.err.ends_with(": out of memory\n"))
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A directory this user can't create files in: mode 555, or for root, who ignores that, a
// directory of the kernel's that nobody can create files in.
std::optional<std::string> UnwritableDirectory(const TempDir& dir) {
  const std::string own = dir / "locked";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const std::string& candidate : {own, std::string("/sys")}) {
    const std::string probe = candidate + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return candidate;
    ::close(fd);
    ::unlink(probe.c_str());
  }
  return std::nullopt;
}

TEST(UnwritableDirectory, EveryOutputThereFailsBeforeTheProgramStarts) {
  TempDir dir;
  const auto locked = UnwritableDirectory(dir);
  if (!locked) GTEST_SKIP() << "no directory here refuses new files to this user";
  for (const std::string option : {"--raw", "--hashes", "--events", "--wav", "--png"}) {
    const std::string target = *locked + (option == "--png" ? "" : "/out");
    const auto r = RunCapture("intro --to 10 " + option + " '" + target + "'");
    EXPECT_EQ(r.exit_code, 2) << option;
    EXPECT_EQ(r.out, "") << option << ": the program never ran";
    EXPECT_NE(r.err.find(target), std::string::npos) << option << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << option << ": " << r.err;
  }
  // A frame directory that would have to be made inside it.
  const auto r = RunCapture("intro --to 10 --png '" + *locked + "/frames'");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("frames"), std::string::npos) << r.err;
  // The reason the directory could not be made, not the missing file that would follow.
  EXPECT_EQ(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quob
