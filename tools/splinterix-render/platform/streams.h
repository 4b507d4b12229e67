#pragma once
// The process's standard streams as the operating system has them: a terminal, a pipe whose reader
// went away, a stream read to its end.

#include <cstddef>

namespace splx {

// True when standard error is a terminal, where a progress bar redraws its line.
bool standardErrorIsTerminal();
// The width of that terminal in characters; 0 when it does not say.
int standardErrorColumns();
// True when standard output is a pipe or socket whose reading end is closed.
bool standardOutputReaderGone();
// Reads what standard input has, up to `bytes`: the bytes read, 0 at its end, -1 on an error. A
// signal that broke in before anything was read sets `retry`.
long readStandardInput(void* buffer, std::size_t bytes, bool& retry);

}  // namespace splx
