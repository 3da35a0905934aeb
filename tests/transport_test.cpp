// The transport on its own, with no window: control sequences as a player's user gives them,
// each landing's frame against quob-capture's hash of that retrace with the same keys; the parts
// of a run and the key log it replays; the control keys' table.

#include "host/transport/transport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/frame_record.h"
#include "host/transport/control_keys.h"
#include "host/transport/key_log.h"
#include "host/transport/key_router.h"
#include "host/transport/moment_link.h"
#include "host/transport/timeline.h"
#include "infoview/infoview.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "show/intro/show_sequence.h"
#include "support/run_tool.h"
#include "support/test_host.h"

namespace quob {
namespace {

TEST(Timeline, NextAndPreviousPartsAsTheRunMarkedThem) {
  Timeline t;
  t.Begin(1, "banner");
  t.Begin(61, "point swarm");
  t.Begin(3720, "zoom trail");
  t.Begin(61, "again");  // a run again marks the same part
  EXPECT_EQ(t.Parts().size(), 3u);
  EXPECT_EQ(t.NameAt(60), "banner");
  EXPECT_EQ(t.NameAt(61), "point swarm");
  EXPECT_EQ(t.NameAt(5000), "zoom trail");

  EXPECT_EQ(t.NextStart(1), 61u);
  EXPECT_EQ(t.NextStart(61), 3720u);
  EXPECT_EQ(t.NextStart(3720), std::nullopt) << "not reached yet";
  // Well into a part: its start; close to its start: the one before.
  EXPECT_EQ(t.PreviousStart(3000), 61u);
  EXPECT_EQ(t.PreviousStart(3720), 61u);
  EXPECT_EQ(t.PreviousStart(3720 + Timeline::kPreviousThresholdRetraces), 3720u);
  EXPECT_EQ(t.PreviousStart(100), 1u);

  EXPECT_EQ(t.StartAtOrBefore(3719), 61u);
  EXPECT_EQ(t.StartAtOrBefore(3720), 3720u);

  // How far the parts are known: as far as a run reached, cut back with the parts, for good
  // once the program has ended.
  t.Reach(5000);
  t.Reach(4000);
  EXPECT_EQ(t.KnownThrough(), 5000u);
  t.DropAfter(3000);
  EXPECT_EQ(t.NextStart(61), std::nullopt);
  EXPECT_EQ(t.NameAt(5000), "point swarm");
  EXPECT_EQ(t.KnownThrough(), 3000u);
  t.End();
  EXPECT_EQ(t.KnownThrough(), 0xFFFFFFFFu);
}

TEST(KeyLog, ReplaysEachRetracesKeysAndForgetsFromASeekOn) {
  KeyLog log;
  log.Record(0, 0x01);
  log.Record(100, 0x81);
  log.Record(100, 0x39);
  log.Record(250, 0xB9);

  KeyboardPort port;
  log.Rewind();
  log.Replay(0, port);
  EXPECT_EQ(port.Data(), 0x01);
  log.Replay(99, port);
  EXPECT_EQ(port.Data(), 0x01);
  log.Replay(100, port);
  EXPECT_EQ(port.Data(), 0x39) << "the last byte of the retrace stays on the port";
  log.Replay(250, port);
  EXPECT_EQ(port.Data(), 0xB9);

  log.DropFrom(100);
  ASSERT_EQ(log.Entries().size(), 1u);
  port.Reset();
  log.Rewind();
  for (std::uint32_t n = 0; n < 300; ++n) log.Replay(n, port);
  EXPECT_EQ(port.Data(), 0x01);
  // A key recorded live is not replayed into the run that saw it.
  log.Record(300, 0x81);
  log.Replay(300, port);
  EXPECT_EQ(port.Data(), 0x01);

  // A log given from outside is taken in the order of its retraces, same retraces as given.
  const KeyLog::Entry given[] = {{600, 0x81}, {500, 0x01}, {600, 0x39}};
  log.Assign(given);
  ASSERT_EQ(log.Entries().size(), 3u);
  EXPECT_EQ(log.Entries()[0].code, 0x01);
  EXPECT_EQ(log.Entries()[1].code, 0x81);
  EXPECT_EQ(log.Entries()[2].code, 0x39);
  port.Reset();
  log.Replay(600, port);
  EXPECT_EQ(port.Data(), 0x39);
}

TEST(ControlKeys, EachKeyOnceAndTheWindowsOwnLeftToTheWindow) {
  std::map<std::string, int> seen;
  for (const ControlKeys& row : ControlKeyTable()) {
    EXPECT_NE(row.hosts, 0u) << row.does;
    for (const KeyBinding& b : row.bindings) {
      if (b.key.empty()) continue;
      ++seen[std::string(b.key)];
      // A binding gives a control or an action of the host's, never both or neither.
      EXPECT_NE(b.control.has_value(), b.action != HostAction::kNone) << b.key;
    }
  }
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;

  struct Case {
    const char* key;
    unsigned host;
    bool found;
  };
  const Case cases[] = {
      {"Space", kWatchKeys, true},   {"Page Down", kWatchKeys, true}, {"q", kWatchKeys, true},
      {"F11", kWatchKeys, false},  // the window's own: to the watch a key like any other
      {"Escape", kWatchKeys, false}, {"x", kWatchKeys, false},        {"Space", kPageKeys, true},
      {"F12", kWatchKeys, true},     {"F12", kPageKeys, false},  // the browser's own
      {"q", kPageKeys, false},       {"?", kPageKeys, true},          {"?", kWatchKeys, false},
      {"r", kPageKeys, true},        {"c", kPageKeys, true},          {"r", kWatchKeys, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(FindControlKey(c.key, c.host) != nullptr, c.found);
  }
  const KeyBinding* left = FindControlKey("Left", kWatchKeys);
  ASSERT_NE(left, nullptr);
  ASSERT_TRUE(left->control);
  EXPECT_EQ(left->control->kind, Control::Kind::kSeekBy);
  EXPECT_EQ(left->control->value, -5 * 70);
  EXPECT_TRUE(left->repeats);

  // The help has a line a row, the keys aligned.
  const std::string help = ControlKeysHelp(kWatchKeys);
  const std::vector<std::string> lines = testing::Lines(help);
  std::size_t watch_rows = 0;
  for (const ControlKeys& row : ControlKeyTable()) watch_rows += (row.hosts & kWatchKeys) != 0;
  ASSERT_EQ(lines.size(), watch_rows);
  EXPECT_EQ(help.find("?"), std::string::npos) << "the page's own key";
  EXPECT_NE(ControlKeysHelp(kPageKeys).find("  s   "), std::string::npos)
      << "F12 is left out of the page's row";
  EXPECT_EQ(lines[0].rfind("  Space ", 0), 0u) << lines[0];
  const std::size_t column = lines[0].find("pause and resume");
  for (const std::string& line : lines)
    EXPECT_NE(line.find_first_not_of(' ', column - 1), column - 1) << line;
}

TEST(MomentLink, ReadsAndWritesTheRetraceTheTimeAndTheKeys) {
  using Keys = std::vector<KeyLog::Entry>;
  struct Case {
    const char* fragment;
    bool valid;
    std::uint32_t retrace;
    Keys keys;
  };
  // clang-format off
  const Case cases[] = {
      {"#r=5812", true, 5812, {}},
      {"r=6130&k=6000:01,6003:81", true, 6130, {{6000, 0x01}, {6003, 0x81}}},
      {"k=0:1E,10:9E&r=20", true, 20, {{0, 0x1E}, {10, 0x9E}}},  // in any order
      {"t=1:23.4", true, 5838, {}},                                // as --at reads it
      {"t=1%3A23.4&embed=1", true, 5838, {}},                       // escaped, others' fields
      {"r=700&k=", true, 700, {}},
      {"", false, 0, {}},                  {"embed=1", false, 0, {}},
      {"r=0", false, 0, {}},               {"r=12x", false, 0, {}},
      {"r=4294967296", false, 0, {}},      {"r=1&t=2", false, 0, {}},
      {"t=1:75", false, 0, {}},            {"r=5&k=10:1", false, 0, {}},  // two hex digits
      {"r=5&k=10:00", false, 0, {}},       {"r=5&k=10;01", false, 0, {}},
      {"r=5&k=10:01,", false, 0, {}},      {"r=5&k=-1:01", false, 0, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    const auto m = ParseMomentLink(c.fragment);
    ASSERT_EQ(m.has_value(), c.valid);
    if (!m) continue;
    EXPECT_EQ(m->retrace, c.retrace);
    ASSERT_EQ(m->keys.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(m->keys[i].retrace, c.keys[i].retrace);
      EXPECT_EQ(m->keys[i].code, c.keys[i].code);
    }
  }
  const Keys keys = {{6000, 0x01}, {6003, 0x81}, {7000, 0x1E}};
  std::string link = "what was there before";
  FormatMomentLink(6130, keys, link);
  EXPECT_EQ(link, "r=6130&k=6000:01,6003:81,7000:1E");
  const auto back = ParseMomentLink(link);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->keys.size(), keys.size());
  FormatMomentLink(1, {}, link);
  EXPECT_EQ(link, "r=1");
}

// What a router hands on, as text: "C<kind>:<value>", "K<code>", "A<action>", "Q".
class RecordedInput : public TransportInput {
 public:
  bool Push(Control c) override {
    log.push_back("C" + std::to_string(static_cast<int>(c.kind)) + ":" + std::to_string(c.value));
    return true;
  }
  bool PushKey(std::uint8_t code) override {
    char text[8];
    std::snprintf(text, sizeof text, "K%02X", code);
    log.emplace_back(text);
    return true;
  }
  bool PushAction(HostAction a) override {
    log.push_back("A" + std::to_string(static_cast<int>(a)));
    return true;
  }
  void Quit() override { log.emplace_back("Q"); }
  std::vector<std::string> log;
};

TEST(KeyRouter, ControlKeysToTheTransportAndEveryOtherKeyToTheProgram) {
  const std::string seek_back =
      "C" + std::to_string(static_cast<int>(Control::Kind::kSeekBy)) + ":-350";
  const std::string pause = "C" + std::to_string(static_cast<int>(Control::Kind::kPlayPause)) + ":0";
  const std::string shot = "A" + std::to_string(static_cast<int>(HostAction::kScreenshot));
  struct Event {
    bool down;
    const char* name;
    int slot;
    std::uint8_t code;
    bool repeat = false;
    bool plain = true;
  };
  struct Case {
    const char* what;
    unsigned host;
    std::vector<Event> events;
    std::vector<std::string> pushed;
  };
  // clang-format off
  const Case cases[] = {
      {"a control key and its repeats as the table says", kPageKeys,
       {{true, "Left", 1, 0x4B}, {true, "Left", 1, 0x4B, true}, {false, "Left", 1, 0x4B},
        {true, "Space", 2, 0x39}, {true, "Space", 2, 0x39, true}, {false, "Space", 2, 0x39}},
       {seek_back, seek_back, pause}},
      {"a program key, its repeats and its release", kPageKeys,
       {{true, "Escape", 3, 0x01}, {true, "Escape", 3, 0x01, true}, {false, "Escape", 3, 0x01}},
       {"K01", "K01", "K81"}},
      {"with Ctrl a control key is the program's", kPageKeys,
       {{true, "s", 4, 0x1F, false, false}, {false, "s", 4, 0x1F}},
       {"K1F", "K9F"}},
      {"a key held for the program stays the program's", kPageKeys,
       {{true, "s", 4, 0x1F, false, false}, {true, "s", 4, 0x1F, true, true},
        {false, "s", 4, 0x1F}, {true, "s", 4, 0x1F}},
       {"K1F", "K1F", "K9F", shot}},
      {"a host's own key goes only to its host", kPageKeys,
       {{true, "F12", 5, 0x58}, {false, "F12", 5, 0x58}, {true, "q", 6, 0x10}},
       {"K58", "KD8", "K10"}},
      {"q quits the watch", kWatchKeys,
       {{true, "q", 6, 0x10}, {false, "q", 6, 0x10}, {true, "F12", 5, 0x58}},
       {"Q", shot}},
      {"a release never pressed, a slot out of range, a key without a code", kPageKeys,
       {{false, "x", 7, 0x2D}, {true, "x", KeyRouter::kSlots, 0x2D},
        {true, "Lang1", 8, 0}, {false, "Lang1", 8, 0}},
       {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedInput input;
    KeyRouter router(input, c.host);
    for (const Event& e : c.events) {
      if (e.down) {
        router.Press(e.name, e.slot, e.code, e.repeat, e.plain);
      } else {
        router.Release(e.slot, e.code);
      }
    }
    EXPECT_EQ(input.log, c.pushed);
  }
  RecordedInput input;
  KeyRouter router(input, kPageKeys);
  router.Press("a", 10, 0x1E, false, true);
  router.Press("Escape", 11, 0x01, false, true);
  router.ReleaseAll();
  EXPECT_EQ(input.log, (std::vector<std::string>{"K1E", "K01", "K9E", "K81"}));
}

// What a script hands the transport.
struct Input {
  enum class Kind { kControl, kKey, kAction, kQuit };
  Kind kind = Kind::kControl;
  Control control;
  std::uint8_t code = 0;
  HostAction action = HostAction::kNone;
};

Input C(Control c) { return {Input::Kind::kControl, c, 0, HostAction::kNone}; }
Input Key(std::uint8_t code) { return {Input::Kind::kKey, {}, code, HostAction::kNone}; }
Input Act(HostAction a) { return {Input::Kind::kAction, {}, 0, a}; }
Input Quit() { return {Input::Kind::kQuit, {}, 0, HostAction::kNone}; }
std::vector<Input> Times(int n, Input in) {
  return std::vector<Input>(static_cast<std::size_t>(n), in);
}

// Inputs given once `landings` seeks or steps have landed and the retrace shown has reached
// `at`.
struct Cue {
  int landings = 0;
  std::uint32_t at = 0;
  std::vector<Input> inputs;
};

struct Landing {
  std::uint32_t retrace;
  std::string hash_line;  // as quob-capture --hashes writes it
  bool paused;
};

// A host that plays as fast as it goes: it shows nothing but hashes each landing's frame as the
// capture does, hands the transport its cues, and quits when the transport waits with nothing
// left to give.
class ScriptedClient : public TransportClient {
 public:
  ScriptedClient(std::vector<Cue> cues, int quit_at_turn)
      : cues_(std::move(cues)),
        quit_at_turn_(quit_at_turn),
        scratch_(std::make_unique<DisplayFrame>()) {}

  void Attach(Transport& transport) { transport_ = &transport; }

  void Play(const Pc&, std::uint32_t) override { Give(); }
  void Land(const Pc& pc, std::uint32_t n) override {
    char line[kHashLineBytes];
    const int size = FormatHashLine(line, n, HashDisplay(pc, *scratch_, record_.data()));
    landings.push_back(
        {n, std::string(line, static_cast<std::size_t>(size)), transport_->Paused()});
    Give();
  }
  void Idle() override {
    if (!Give()) transport_->Quit();
  }
  void TakeInput() override {
    if (!transport_->RunningAhead() || g_pc.Retraces() == 0) return;
    turns.push_back(g_pc.Retraces());
    if (static_cast<int>(turns.size()) == quit_at_turn_) transport_->Quit();
  }
  void Act(HostAction) override { acts.push_back(transport_->Shown()); }
  void Event(std::uint32_t, std::string_view text) override { runs += text == "WatchRun"; }

  std::vector<Landing> landings;
  std::vector<std::uint32_t> acts;   // the retrace shown at each host action
  std::vector<std::uint32_t> turns;  // the retrace of each turn during a run ahead
  int runs = 0;

 private:
  // The next cue when it is due; false when it is not. One at a time, as keys pressed apart.
  bool Give() {
    bool given = false;
    if (next_ < cues_.size() && static_cast<int>(landings.size()) >= cues_[next_].landings &&
        transport_->Shown() >= cues_[next_].at) {
      for (const Input& in : cues_[next_].inputs) {
        switch (in.kind) {
          case Input::Kind::kControl:
            EXPECT_TRUE(transport_->Push(in.control));
            break;
          case Input::Kind::kKey:
            EXPECT_TRUE(transport_->PushKey(in.code));
            break;
          case Input::Kind::kAction:
            EXPECT_TRUE(transport_->PushAction(in.action));
            break;
          case Input::Kind::kQuit:
            transport_->Quit();
            break;
        }
      }
      ++next_;
      given = true;
    }
    return given;
  }

  std::vector<Cue> cues_;
  std::size_t next_ = 0;
  int quit_at_turn_;
  Transport* transport_ = nullptr;
  std::unique_ptr<DisplayFrame> scratch_;
  std::array<std::uint8_t, kFrameRecordMaxBytes> record_{};
};

// Where the program's parts begin in a run without keys, from the marks it gives any host.
class SectionHost : public testing::TestHost {
 public:
  void OnSection(std::uint32_t retraces, std::string_view) override {
    starts.push_back(retraces + 1);
  }
  std::vector<std::uint32_t> starts;
};

std::vector<std::uint32_t> SectionStarts(const Program& program) {
  SectionHost host;
  host.stop_after = 5000;  // infoview's last part, its logo, never ends by itself
  RunProgram(host, program, QUOB_DATA_DIR);
  return host.starts;
}

// quob-capture's hash lines of a program with keys, by retrace, to retrace `to` (0: the end).
std::map<std::uint32_t, std::string> CapturedHashes(const std::string& program,
                                                    const std::string& keys, std::uint32_t to) {
  testing::TempDir out;
  const std::string until = to > 0 ? " --to " + std::to_string(to) : "";
  const auto r = testing::RunCapture(program + " --dir '" QUOB_DATA_DIR "'" + until + " " + keys +
                                     " --hashes '" + (out / "hashes") + "'");
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255) << r.err;
  std::map<std::uint32_t, std::string> lines;
  for (const std::string& line : testing::Lines(testing::ReadFileBytes(out / "hashes")))
    lines[static_cast<std::uint32_t>(std::stoul(line))] = line;
  return lines;
}

constexpr int kEnd = -2;  // the program's last retrace
constexpr int kStart = -1;

// A landing expected `offset` retraces after the start of part `part` of the run without keys
// (kStart: after retrace 0; kEnd: the program's last retrace).
struct Expected {
  int part;
  std::int64_t offset;
  bool paused;
};

TEST(Transport, ControlSequencesLandOnTheCapturesFrames) {
  constexpr std::int64_t kReach = Transport::kSeekReachRetraces;
  const auto Seek = [](std::int64_t r) { return C(Control::SeekBy(r)); };
  const Input pause = C(Control::PlayPause());
  struct Case {
    const char* name;
    const Program& program;
    std::uint32_t at;
    std::vector<KeyLog::Entry> start_keys;
    std::vector<Cue> cues;
    std::vector<Expected> landings;
    const char* capture_keys;  // what the keys did, as quob-capture's options
    int exit_code;
    int runs;
    std::vector<KeyLog::Entry> keys;       // the key log at the end
    std::vector<std::uint32_t> acts = {};  // where the host's actions came in their turn
    int quit_at_turn = 0;
    bool start_paused = false;
  };
  const auto Join = [](std::vector<Input> a, const std::vector<Input>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // clang-format off
  const Case cases[] = {
      {"a seek back over an Escape press lands on what was shown", kIntroProgram, 1, {},
       {{0, 700, {Key(0x01)}}, {0, 760, {Key(0x81)}}, {0, 2000, {Seek(-350)}}, {2, 0, {Quit()}}},
       {{kStart, 1, false}, {kStart, 1650, false}},
       "--esc-down 700 --esc-up 760", 0, 2, {{700, 0x01}, {760, 0x81}}},
      {"a step back at retrace 1 does nothing; steps forward and back land", kIntroProgram, 1, {},
       {{1, 0, {pause, C(Control::Step(-1))}}, {1, 0, {C(Control::Step(1))}},
        {2, 0, {C(Control::Step(-1))}}, {3, 0, {C(Control::Step(-1))}}},
       {{kStart, 1, false}, {kStart, 2, true}, {kStart, 1, true}},
       "", 0, 2, {}},
      {"a seek past the end lands paused on the last retrace, and the program ends from there",
       kIntroProgram, 1, {},
       {{0, 9000, {Seek(kLongSeekRetraces)}}, {2, 0, {pause}}},
       {{kStart, 1, false}, {kEnd, 0, true}},
       "", 0, 2, {}},
      {"queued seeks add up, and what comes after them waits for their landing", kIntroProgram, 1,
       {},
       {{0, 100, Join(Times(5, Seek(kShortSeekRetraces)), {Act(HostAction::kScreenshot)})},
        {2, 1900, Join({pause}, Times(10, C(Control::Step(-1))))},
        {3, 0, {C(Control::SeekTo(1)), Seek(kShortSeekRetraces)}},
        {4, 0, {C(Control::NextSection()), Seek(70)}},
        {6, 0, {C(Control::PreviousSection()), C(Control::PreviousSection())}}},
       {{kStart, 1, false}, {kStart, 100 + 5 * kShortSeekRetraces, false}, {kStart, 1890, true},
        {kStart, 1 + kShortSeekRetraces, true}, {2, 0, true}, {2, 70, true}, {0, 0, true}},
       "", 0, 4, {}, {100 + 5 * kShortSeekRetraces}},
      {"infoview: Page Down finds the logo, then nothing after it; a seek stops 10 min past it",
       kInfoviewProgram, 1, {},
       {{1, 0, {C(Control::NextSection())}}, {2, 0, {C(Control::NextSection())}},
        {3, 0, Join({C(Control::NextSection())}, Times(11, Seek(kLongSeekRetraces)))},
        {4, 0, {Seek(kLongSeekRetraces)}}},
       {{kStart, 1, false}, {1, 0, false}, {1, 0, false}, {1, kReach, true}},
       "", 0, 2, {}},
      {"infoview: a start beyond the bound is clamped to it", kInfoviewProgram, 0xFFFFFFFFu, {},
       {},
       {{1, kReach, true}},
       "", 0, 1, {}},
      {"a start at N with a key log: the keys up to N replayed, the later ones left out",
       kIntroProgram, 2000, {{760, 0x81}, {700, 0x01}, {2500, 0x01}},
       {{1, 0, {Quit()}}},
       {{kStart, 2000, false}},
       "--esc-down 700 --esc-up 760", 0, 1, {{700, 0x01}, {760, 0x81}}},
      {"a link: paused on N with the keys before it, then played from there", kIntroProgram,
       4500, {{4003, 0x81}, {4000, 0x01}},
       {{1, 0, {pause}}, {1, 4510, {pause, C(Control::Step(-1))}}, {2, 0, {Quit()}}},
       {{kStart, 4500, true}, {kStart, 4509, true}},
       "--esc-down 4000 --esc-up 4003", 0, 2, {{4000, 0x01}, {4003, 0x81}}, {}, 0, true},
      {"a quit is taken during a long run ahead", kInfoviewProgram, 1, {},
       {{1, 0, Times(10, Seek(kLongSeekRetraces))}},
       {{kStart, 1, false}},
       "", 0, 1, {}, {}, 3},
  };
  // clang-format on
  const std::vector<std::uint32_t> intro_parts = SectionStarts(kIntroProgram);
  const std::vector<std::uint32_t> infoview_parts = SectionStarts(kInfoviewProgram);
  ASSERT_GE(intro_parts.size(), 3u);
  ASSERT_GE(infoview_parts.size(), 2u);
  const std::map<std::uint32_t, std::string> intro = CapturedHashes("intro", "", 0);
  ASSERT_FALSE(intro.empty());
  const std::uint32_t intro_end = intro.rbegin()->first;
  std::map<std::string, std::map<std::uint32_t, std::string>> captured;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_intro = &c.program == &kIntroProgram;
    const std::vector<std::uint32_t>& parts = is_intro ? intro_parts : infoview_parts;
    ScriptedClient client(c.cues, c.quit_at_turn);
    Transport transport(c.program, QUOB_DATA_DIR, client);
    client.Attach(transport);
    EXPECT_EQ(transport.Run(c.at, c.start_keys, c.start_paused), c.exit_code);
    EXPECT_EQ(client.runs, c.runs);

    ASSERT_EQ(client.landings.size(), c.landings.size());
    std::uint32_t last = 0;
    std::vector<std::uint32_t> expected;
    for (const Expected& e : c.landings) {
      const std::int64_t base = e.part == kEnd     ? intro_end
                                : e.part == kStart ? 0
                                                   : parts[static_cast<std::size_t>(e.part)];
      expected.push_back(static_cast<std::uint32_t>(base + e.offset));
      last = std::max(last, expected.back());
    }
    const std::string key = std::string(c.program.name) + " " + c.capture_keys;
    if (!captured.contains(key) || captured[key].rbegin()->first < last)
      captured[key] = CapturedHashes(c.program.name, c.capture_keys, is_intro ? 0 : last);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("landing " + std::to_string(i + 1));
      EXPECT_EQ(client.landings[i].retrace, expected[i]);
      EXPECT_EQ(client.landings[i].paused, c.landings[i].paused);
      EXPECT_EQ(client.landings[i].hash_line, captured[key][expected[i]]);
    }
    const auto keys = transport.Keys();
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].retrace, c.keys[i].retrace);
      EXPECT_EQ(keys[i].code, c.keys[i].code);
    }
    EXPECT_EQ(client.acts, c.acts);
    if (c.quit_at_turn > 0) {
      // A turn every kTurnRetraces of the run ahead, and none after the quit.
      ASSERT_EQ(client.turns.size(), static_cast<std::size_t>(c.quit_at_turn));
      for (std::size_t i = 1; i < client.turns.size(); ++i)
        EXPECT_EQ(client.turns[i] - client.turns[i - 1], Transport::kTurnRetraces);
    }
    if (!std::string(c.capture_keys).empty()) {
      // The keys did change the show there.
      EXPECT_NE(client.landings.back().hash_line, intro.at(expected.back()));
    }
  }
}

}  // namespace
}  // namespace quob
