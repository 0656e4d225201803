#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

struct evp_pkey_st;
struct evp_cipher_ctx_st;

// Hybrid encryptor of support uploads: a 512-byte RSA PKCS #1 v1.5 block carrying a fresh
// AES-256 key and IV (key, IV, 80 zero bytes), then the whole input AES-256-CBC encrypted
// with PKCS #7 padding.
class CEncryptDataWithKey {
public:
    // Takes its own reference to the key; the caller may drop its key object at once.
    CEncryptDataWithKey(std::ostream& out, evp_pkey_st* key);
    ~CEncryptDataWithKey();
    CEncryptDataWithKey(const CEncryptDataWithKey&) = delete;
    CEncryptDataWithKey& operator=(const CEncryptDataWithKey&) = delete;

    // Writes the encrypted form of the whole input under a key and IV drawn for this
    // call; 0, or -1 when the RSA step fails or the input stream has failed (nothing
    // written), or when reading the input or the cipher fails later (the output is
    // incomplete and must not be used).
    int operator<<(std::istream& in);

    // The same output for input that comes in pieces: Begin draws the key and IV and writes
    // the RSA block (false, with nothing written, when that fails), Update writes the
    // cipher text of one piece, End the last padded block. A false result means the output
    // is incomplete and must not be used.
    bool Begin();
    bool Update(const char* data, size_t size);
    bool End();

    // The output size for `plainSize` bytes of input.
    static uint64_t EncryptedSize(uint64_t plainSize);

private:
    struct CipherFree {
        void operator()(evp_cipher_ctx_st* cipher) const;
    };

    bool DrawKeyAndIv();
    bool WriteKeyBlock();
    void Forget();

    evp_pkey_st* m_key = nullptr;
    std::array<uint8_t, 32> m_aesKey{};
    std::array<uint8_t, 16> m_iv{};
    std::unique_ptr<evp_cipher_ctx_st, CipherFree> m_cipher;
    std::ostream& m_out;
};
