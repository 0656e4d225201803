/*
 * Forwards each body chunk to a borrowed stream; one sink also feeds it to a borrowed digest.
 */
#include "update/HttpBodySinks.h"

void ResponseToStream::operator()(const char* data, size_t size) const {
    m_out->write(data, static_cast<std::streamsize>(size));
}

void ResponseToFileWithMd5::operator()(const char* data, size_t size) const {
    m_out->write(data, static_cast<std::streamsize>(size));
    m_md5->append(data, size);
}
