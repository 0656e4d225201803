#pragma once

#include <cstdio>

// The one log of the service. Every call is one unit under the log lock: a call that
// follows a call whose format string held a newline (and the first call) starts with
// "[YYYY-mm-dd HH:MM:SS.mmm] ". Returns the length of the formatted text, 0 when no log
// stream is set. Texts that come from outside belong in arguments, never in the format.
int debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the stream the log stream (null: log nothing).
void set_debug_file(FILE* stream);

// Makes `stream` the log stream and closes `previous` (if any) under the same lock, so
// that no concurrent call writes to a stream that has been closed.
void replace_debug_file(FILE* stream, FILE* previous);

// The service's version text, four dot-separated numbers.
const char* ServiceVersion();
