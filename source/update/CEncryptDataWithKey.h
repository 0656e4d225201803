#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

struct evp_pkey_st;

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

private:
    bool DrawKeyAndIv();
    bool EncryptBody(std::istream& in);
    void Forget();

    evp_pkey_st* m_key = nullptr;
    std::array<uint8_t, 32> m_aesKey{};
    std::array<uint8_t, 16> m_iv{};
    std::ostream& m_out;
};
