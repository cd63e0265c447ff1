// Options XML files as `pwhost options dump|set` treat them (the command parses its arguments and
// calls these). Both read the file as the project tree reads item files (kept sorted).
//
// DumpOptionsFile walks the tree and hands each line to PrintLine as the walk goes (a line
// without its line break): "node<TAB>PATH" for a node ("/" for the root), then
// "prop<TAB>PATH<TAB>TYPE<TAB>VALUE" for each of its properties (a String quoted, a Binary in
// hexadecimal followed by "<TAB>compressed" when stored packed), then its children; properties and
// children sorted by name ignoring case; names in paths escaped (EscapeOptionsText). A file that
// cannot be found or read is Failed with the reason ("FILE: why", "cannot read FILE: why");
// failures of the tree during the walk raise.
//
// SetOptionsFileProperty sets the property Names (nodes, then the property's name) of the file to
// the value and saves the file; missing nodes and a missing file are made; a Binary value that was
// stored packed stays packed. Writers of one file take turns from the read to the write through
// the lock beside it (".NAME.lock"); one kept waiting more than 10 s raises std::runtime_error
// ("FILE: another command kept the file busy ...; nothing was changed.") and changes nothing, and so
// does one whose lock name cannot be locked (a FIFO, a folder, a link, a folder that takes no new
// file: "FILE: its lock file LOCK cannot be used: REASON; nothing was changed.").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/options/options_intf.h"
#include "core/status.h"

namespace pw {

TStatus DumpOptionsFile(const std::string& file, const std::function<void(const std::string& line)>& printLine);

// A value checked before the file is touched.
struct TOptionsValue {
  TcvPropertyType type = ptInteger;
  std::int64_t integer = 0;         // Integer, Int64, Boolean (0 False)
  double real = 0;                  // Double
  WideString text;                  // String
  std::vector<std::uint8_t> bytes;  // Binary
};

void SetOptionsFileProperty(const std::string& file, const std::vector<WideString>& names, const TOptionsValue& value);

}  // namespace pw
