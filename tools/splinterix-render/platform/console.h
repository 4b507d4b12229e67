#pragma once
// What the tool asks of its standard output beyond writing to it.

namespace splx {

// True when standard output is a pipe whose reading end is closed (`| head -1` took its line):
// a failed write there is no failure of the command.
bool outputReaderGone();

}  // namespace splx
