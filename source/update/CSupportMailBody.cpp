/*
 * Produces the encrypted multipart mail as a sequence of pieces whose total length is known before
 * the first one is made. The constructor measures the archive and computes that length, Begin
 * encrypts the texts into the head, and Next then walks m_stage from the head through the archive
 * blocks to the end. Cipher text collects in m_cipherText, which TakeCipherText empties as each
 * piece is formed.
 */
#include "update/CSupportMailBody.h"

#include "update/CMultipartBody.h"
#include "update/CUpdateFiles.h"
#include "update/UploadBodies.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The length counts the bytes of the value alone: Field("from", "ab") is "from\n2\nab\n".
std::string Field(const std::string& name, const std::string& value) {
    return name + "\n" + std::to_string(value.size()) + "\n" + value + "\n";
}

} // namespace

CSupportMailBody::CSupportMailBody(const std::string& from, const std::string& body,
                                   const std::string& destination, const std::string& zipFile,
                                   evp_pkey_st* key)
    : m_encryptor(m_cipherText, key) {
    m_zip = CUpdateFiles::OpenRegularFile(zipFile, true, m_zipSize);
    struct stat info {};
    if (m_zip.IsOpen() && fstat(m_zip.Get(), &info) == 0) {
        m_zipChanged = info.st_mtim;
    } else {
        m_zip.Reset();
        m_zipSize = 0;
    }
    m_plainHead = Field("from", from) + Field("body", body) + Field("destination", destination) +
                  "attachment\n" + std::to_string(m_zipSize) + "\n";

    CMultipartBody multipart(kSupportBoundary);
    multipart.BeginPart("form-data; name=\"encrypted_data\"; filename=\"encrypted_data\"",
                        "application/octet-stream");
    m_head = multipart.TakeWritten();
    m_closing = multipart.Closing();
    // The extra 1 is the newline that NextEnd encrypts after the archive. The sum must be taken
    // before Begin appends cipher text to m_head, or those bytes would count twice.
    const uint64_t plainSize = m_plainHead.size() + m_zipSize + 1;
    m_size = m_head.size() + CEncryptDataWithKey::EncryptedSize(plainSize) + m_closing.size();
}

bool CSupportMailBody::Begin() {
    if (m_stage != eStage::eNotBegun || !m_encryptor.Begin() ||
        !m_encryptor.Update(m_plainHead.data(), m_plainHead.size()))
        return false;
    m_head += TakeCipherText();
    m_stage = eStage::eHead;
    return true;
}

bool CSupportMailBody::Next(std::string& piece) {
    piece.clear();
    if (m_stage == eStage::eNotBegun)
        return false;
    if (m_stage == eStage::eHead) {
        piece.swap(m_head);
        m_stage = eStage::eArchive;
        return true;
    }
    // The cipher holds back what does not fill a block: a short read may give nothing yet.
    while (piece.empty() && m_stage == eStage::eArchive) {
        if (m_zipRead == m_zipSize)
            m_stage = eStage::eEnd;
        else if (!NextArchiveBlock(piece))
            return false;
    }
    if (piece.empty() && m_stage == eStage::eEnd)
        return NextEnd(piece);
    // In eDone the piece stays empty, so further calls answer true with nothing in it.
    return true;
}

bool CSupportMailBody::NextArchiveBlock(std::string& piece) {
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(cBlockSize, m_zipSize - m_zipRead)));
    ssize_t n = 0;
    do
        n = pread(m_zip.Get(), block.data(), block.size(), static_cast<off_t>(m_zipRead));
    while (n < 0 && errno == EINTR);
    // Zero bytes means the file ended short of its measured size. A short read is fine, since the
    // next pread starts at the advanced m_zipRead.
    if (n <= 0 || !m_encryptor.Update(block.data(), static_cast<size_t>(n)))
        return false;
    m_zipRead += static_cast<uint64_t>(n);
    piece = TakeCipherText();
    return true;
}

bool CSupportMailBody::NextEnd(std::string& piece) {
    // Size and time are compared before the closing line goes out, so a mail over an archive seen
    // to have changed is not completed.
    if (!Unchanged() || !m_encryptor.Update("\n", 1) || !m_encryptor.End())
        return false;
    piece = TakeCipherText() + m_closing;
    m_stage = eStage::eDone;
    return true;
}

bool CSupportMailBody::Unchanged() const {
    if (!m_zip.IsOpen())
        return true;
    struct stat info {};
    return fstat(m_zip.Get(), &info) == 0 && static_cast<uint64_t>(info.st_size) == m_zipSize &&
           info.st_mtim.tv_sec == m_zipChanged.tv_sec && info.st_mtim.tv_nsec == m_zipChanged.tv_nsec;
}

std::string CSupportMailBody::TakeCipherText() {
    std::string text = m_cipherText.str();
    m_cipherText.str("");
    return text;
}
