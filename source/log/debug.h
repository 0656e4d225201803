#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// The one log of the service. A line ends with the call whose format string holds a
// newline; the calls of a line are gathered per thread and the line is written whole,
// starting with "[YYYY-mm-dd HH:MM:SS.mmm] ", so that lines of several threads never mix.
// Returns the length of the formatted text, 0 when no log stream is set. Texts that come
// from outside belong in arguments, never in the format.
int debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a line that outside input causes (a datagram, a frame, an answer, a
// connection): each kind (format text) writes at most `CLogLimits::outsideLines` lines in
// any window of `outsideWindowMs`; once a window with held-back lines has passed, the next
// line start gets "[log] N similar lines suppressed: <format>". A line built from several
// calls uses this for each of them: the calls that continue a line (on the same thread)
// are written or held back with its first. Returns 0 for a held-back call.
int debug_outside(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Asks the limit of debug_outside for `lines` lines of kind `format` at once, before their
// arguments are made, for arguments that cost work (device text escaped for the log), so that
// the work is done only for lines that are written. Returns how many of them are written,
// the first ones; the others are counted as held back, as debug_outside would count them.
// The caller writes the lines admitted with debug() and the same format, and leaves out the
// others. A line of several calls is asked for by its first call: when that is held back, the
// line's further calls are made as before and are held back with it.
unsigned debug_outside_admits(const char* format, unsigned lines = 1);

// The same for a line that frames from one source cause (a host interface, named by its
// 48-bit address): each kind is limited per source, to `CLogLimits::sourceLines` lines in
// any window, so that a flood on one interface holds back nothing of another. The summary
// names the source in twelve hexadecimal digits.
int debug_outside_from(uint64_t source, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What bounds the volume of the log. The hub hands the service's settings over at start.
struct CLogLimits {
    unsigned outsideLines = 256; // lines of one kind caused by outside input, in any window
    // Lines of one kind caused by frames from one source, in any window: room for the answers
    // of a network of 64 adapters to the discovery broadcasts of a first scan.
    unsigned sourceLines = 512;
    uint64_t outsideWindowMs = 10000;
    // The log file is rotated before a write would take it past this many bytes, so that
    // it and its rotated file together hold at most twice as many.
    uint64_t rotateSize = 104857600;
};
void set_debug_limits(const CLogLimits& limits);

// The clock of the rate limit in milliseconds (tests); empty: the monotonic clock. Lines
// held back so far are summarised first.
void set_debug_clock(std::function<uint64_t()> clock);

// Makes the stream the log stream (null: log nothing).
void set_debug_file(FILE* stream);

// Makes `stream` the log stream and closes `previous` (if any) under the same lock, so
// that no concurrent call writes to a stream that has been closed.
void replace_debug_file(FILE* stream, FILE* previous);

// The service's version text, four dot-separated numbers.
const char* ServiceVersion();
