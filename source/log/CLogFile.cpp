/*
 * Forwards both calls to the process-wide CLogStream, which holds the stream and does the locking.
 */
#include "log/CLogFile.h"

#include "log/CLogStream.h"

void CLogFile::Open(const std::string& path, const std::string& previous) {
    CLogStream::Instance().OpenFile(path, previous);
}

void CLogFile::Rotate(const std::string& current, const std::string& previous) {
    CLogStream::Instance().RotateFile(current, previous);
}
