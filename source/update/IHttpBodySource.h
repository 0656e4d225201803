#pragma once

#include <cstdint>
#include <string>

// A request body made piece by piece while it is sent, so that a large body is never held
// in memory whole.
class IHttpBodySource {
public:
    virtual ~IHttpBodySource() = default;

    // The exact number of bytes that all pieces together hold, known before the first.
    virtual uint64_t Size() const = 0;
    // The next piece, empty when the body is complete; false when the body cannot be
    // completed (the request then fails).
    virtual bool Next(std::string& piece) = 0;
};
