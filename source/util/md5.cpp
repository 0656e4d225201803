/*
 * Computes MD5 with OpenSSL's EVP functions on a context that the object owns. Each constructor
 * leaves it ready for data, appends feed it in pieces, and both forms of the result come from
 * `digest`, while `reset` starts over.
 */
#include "util/md5.h"

#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>

namespace util {

void md5::CtxFree::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

md5::md5() : m_ctx(EVP_MD_CTX_new()) {
    if (!m_ctx)
        throw std::bad_alloc();
    reset();
}

// The delegated constructor has already set up the context, as `append` needs.
md5::md5(const std::string& text) : md5() {
    append(text);
}

md5::md5(const md5& other) : m_ctx(EVP_MD_CTX_new()) {
    if (!m_ctx || EVP_MD_CTX_copy_ex(m_ctx.get(), other.m_ctx.get()) != 1)
        throw std::bad_alloc();
}

md5& md5::operator=(const md5& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(m_ctx.get(), other.m_ctx.get()) != 1)
        throw std::bad_alloc();
    return *this;
}

md5::~md5() = default;

void md5::reset() {
    if (EVP_DigestInit_ex(m_ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
}

void md5::append(const std::string& text) {
    append(text.data(), text.size());
}

void md5::append(const char* text) {
    append(text, std::strlen(text));
}

void md5::append(const void* data, size_t count) {
    EVP_DigestUpdate(m_ctx.get(), data, count);
}

std::string md5::digest() const {
    // OpenSSL takes no more data after finalising, so a copy is finalised and the running context
    // stays open.
    md5 copy(*this);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy.m_ctx.get(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string md5::to_string() const {
    static const char digits[] = "0123456789abcdef";
    std::string raw = digest();
    std::string text;
    for (unsigned char byte : raw) {
        // Byte 0xAF gives digits 10 and 15, "af".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace util
