#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/keyboard.h"

namespace quob {

// The keys a program has seen, as (retrace, byte on the keyboard port): a seek runs the program
// again from its start with them, so that it lands on what was really shown.
class KeyLog {
 public:
  struct Entry {
    std::uint32_t retrace;  // the key reached the port during this retrace's frame
    std::uint8_t code;      // a press code, or a release code with the release bit
  };

  KeyLog();

  // Replaces the entries with the given ones, in the order of their retraces (a given log may
  // come from outside, as a link), and starts a replay from the first.
  void Assign(std::span<const Entry> entries);
  // Appends a key that reached the port now; retraces never go back.
  void Record(std::uint32_t retrace, std::uint8_t code);
  // Starts a replay from the first entry.
  void Rewind() { next_ = 0; }
  // Puts the entries of this retrace on the port, in their order (retraces ascending between
  // calls, after Rewind).
  void Replay(std::uint32_t retrace, KeyboardPort& port);
  // Forgets every entry from this retrace on: live keys take over there.
  void DropFrom(std::uint32_t retrace);

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
};

}  // namespace quob
