#pragma once

#include "platform/CFileDescriptor.h"
#include "update/CEncryptDataWithKey.h"
#include "update/IHttpBodySource.h"

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>

struct evp_pkey_st;

// The multipart body of the support mail, made piece by piece while it is posted, so that
// the ZIP file is read in blocks and never held whole: the part head, the encrypted plain
// text (CEncryptDataWithKey) and the closing line. The plain text is
//   "from\n" length "\n" sender "\n" "body\n" length "\n" text "\n"
//   "destination\n" length "\n" destination "\n" "attachment\n" size "\n" ZIP bytes "\n"
// with the lengths in decimal.
class CSupportMailBody : public IHttpBodySource {
public:
    static constexpr size_t cBlockSize = 65536;

    // Opens and measures the ZIP file; a missing one, a link or anything but a regular
    // file is an empty attachment.
    CSupportMailBody(const std::string& from, const std::string& body, const std::string& destination,
                     const std::string& zipFile, evp_pkey_st* key);

    uint64_t ArchiveSize() const { return m_zipSize; }

    // Encrypts the key block and the texts; false when that fails: such a mail must not be
    // posted. Must come before the first piece.
    bool Begin();

    uint64_t Size() const override { return m_size; }
    // False, ending the post, when the ZIP file does not deliver the bytes it had when it
    // was measured, or changes while it is read (the mail would not be the archive).
    bool Next(std::string& piece) override;

private:
    enum class eStage { eNotBegun, eHead, eArchive, eEnd, eDone };

    bool NextArchiveBlock(std::string& piece);
    bool NextEnd(std::string& piece);
    bool Unchanged() const;
    std::string TakeCipherText();

    platform::CFileDescriptor m_zip;
    uint64_t m_zipSize = 0;
    std::timespec m_zipChanged{};
    uint64_t m_zipRead = 0;
    std::string m_plainHead;
    std::string m_head;
    std::string m_closing;
    uint64_t m_size = 0;
    std::ostringstream m_cipherText;
    CEncryptDataWithKey m_encryptor;
    eStage m_stage = eStage::eNotBegun;
};
