#include "log/debug.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace {

// The log stream and the line-start flag; both only touched under g_logLock.
std::mutex g_logLock;
FILE* df = nullptr;
int dnl = 1;

void WritePrefix(FILE* stream) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(stream, "[%s.%03d] ", stamp, static_cast<int>(now.tv_usec / 1000));
}

} // namespace

int debug(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (!df)
        return 0;
    if (dnl)
        WritePrefix(df);
    dnl = std::strchr(format, '\n') != nullptr;
    va_list args;
    va_start(args, format);
    int count = vfprintf(df, format, args);
    va_end(args);
    fflush(df);
    return count;
}

void set_debug_file(FILE* stream) {
    std::lock_guard<std::mutex> lock(g_logLock);
    df = stream;
}

void replace_debug_file(FILE* stream, FILE* previous) {
    std::lock_guard<std::mutex> lock(g_logLock);
    df = stream;
    if (previous && previous != stream)
        fclose(previous);
}

const char* ServiceVersion() {
    return VX_VERSION_TEXT;
}
