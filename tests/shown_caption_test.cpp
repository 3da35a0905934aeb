#include "host/access/shown_caption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quob {
namespace {

// What a player tells at the retrace it shows follows the parts of the run it plays: a part
// that Escape cut short gives way where the run's next part begins, and a part that wrote to
// the console is told by what it wrote. No music plays here, so no section line is added.
TEST(ShownCaption, TellsThePartOfThePlayedRunAtTheRetraceShown) {
  Timeline parts;
  ShownCaption caption;
  parts.Begin(1, "banner");
  caption.Console(parts, "Quob by the Quob Crew\r\n");
  parts.Begin(500, "point swarm");
  parts.Begin(2000, "mirrored plasma");
  // Keys at retrace 700 end the point swarm early: the run marks its next part there.
  parts.DropAfter(700);
  parts.Begin(702, "mirrored plasma");
  caption.Console(parts, "\r\n");  // a part that writes only blank lines keeps its name

  const struct {
    std::uint32_t retrace;
    const char* text;
  } cases[] = {{1, "Quob by the Quob Crew"},
               {499, "Quob by the Quob Crew"},
               {500, "Point swarm"},
               {701, "Point swarm"},
               {702, "Mirrored plasma"},
               {2000, "Mirrored plasma"},
               {300, "Quob by the Quob Crew"}};  // back again after a seek
  for (const auto& c : cases) {
    EXPECT_EQ(caption.At(parts, c.retrace), c.text) << "at retrace " << c.retrace;
  }
}

}  // namespace
}  // namespace quob
