#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace util {

// Incremental MD5. Reading the result does not finalise the running state, so a digest
// can be read and appending continued.
class md5 {
public:
    md5();
    explicit md5(const std::string& text);
    md5(const md5& other);
    md5& operator=(const md5& other);
    ~md5();

    void reset();
    void append(const std::string& text);
    void append(const char* text);
    void append(const void* data, size_t count);

    std::string to_string() const; // 32 lower-case hexadecimal digits
    operator std::string() const { return to_string(); }
    std::string digest() const; // the 16 raw bytes

private:
    struct CtxFree {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, CtxFree> m_ctx;
};

} // namespace util
