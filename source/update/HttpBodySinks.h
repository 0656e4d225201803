#pragma once

#include "util/md5.h"

#include <cstddef>
#include <functional>
#include <ostream>

// Receives the body of an HTTP response chunk by chunk.
using HttpBodySink = std::function<void(const char* data, size_t size)>;

// Writes every chunk into a stream unchanged.
class ResponseToStream {
public:
    explicit ResponseToStream(std::ostream& out) : m_out(&out) {}
    void operator()(const char* data, size_t size) const;

private:
    std::ostream* m_out;
};

// Writes every chunk into a stream and then into a running MD5.
class ResponseToFileWithMd5 {
public:
    ResponseToFileWithMd5(std::ostream& out, util::md5& digest) : m_out(&out), m_md5(&digest) {}
    void operator()(const char* data, size_t size) const;

private:
    std::ostream* m_out;
    util::md5* m_md5;
};
