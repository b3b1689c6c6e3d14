#pragma once

// Reading a trace back: the JSON Lines that --trace-file, the traffic window's "save" and the master's
// monitor write, turned into exchange records again.

#include <string>
#include <vector>

#include "comm/exchange.h"

namespace qvs {

// Every record of the text, in order; blank lines are skipped. Throws std::runtime_error naming the
// first line that is not a trace record (not an object, or its request or answer not hex bytes).
// Fields a record lacks keep their defaults; fields this program does not know are ignored.
std::vector<TExchange> ParseTraceText(const std::string& text);
// The same for a file; the error names the file too.
std::vector<TExchange> ReadTraceFile(const std::string& path);

}  // namespace qvs
