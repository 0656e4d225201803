/*
 * Forwards the logging calls to the one CLogStream instance. The writing variants differ only in
 * the origin they pass, which decides whether a line is limited and whether it is counted per
 * source as well as per format.
 */
#include "log/debug.h"

#include "log/CLogStream.h"

#include <cstdarg>

int debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Write uses the argument list, so va_end has to wait until it has returned.
    int count = CLogStream::Instance().Write(format, args, CLogStream::cPlain);
    va_end(args);
    return count;
}

int debug_outside(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = CLogStream::Instance().Write(format, args, CLogStream::cOutside);
    va_end(args);
    return count;
}

unsigned debug_outside_admits(const char* format, unsigned lines) {
    // Passes the same origin as debug_outside, so both draw on one limit for a format.
    return CLogStream::Instance().Admits(format, CLogStream::cOutside, lines);
}

int debug_outside_from(uint64_t source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = CLogStream::Instance().Write(format, args, CLogStream::Source(source));
    va_end(args);
    return count;
}

void set_debug_limits(const CLogLimits& limits) {
    CLogStream::Instance().SetLimits(limits);
}

void set_debug_clock(std::function<uint64_t()> clock) {
    CLogStream::Instance().SetClock(std::move(clock));
}

void set_debug_file(FILE* stream) {
    // With null as the previous stream nothing is closed, so closing the old stream stays with the
    // caller.
    CLogStream::Instance().Replace(stream, nullptr);
}

void replace_debug_file(FILE* stream, FILE* previous) {
    CLogStream::Instance().Replace(stream, previous);
}

const char* ServiceVersion() {
    return VX_VERSION_TEXT;
}
