/*
 * Writes all parts into one in-memory stream, with the separating CRLF put before every part but
 * the first, so a part's data can follow its headers and needs no closing call.
 */
#include "update/CMultipartBody.h"

std::ostream& CMultipartBody::BeginPart(const std::string& disposition, const std::string& contentType) {
    if (!m_bFirst)
        m_body << "\r\n";
    m_bFirst = false;
    m_body << "--" << m_boundary << "\r\n"
           << "Content-Disposition: " << disposition << "\r\n";
    if (!contentType.empty())
        m_body << "Content-Type: " << contentType << "\r\n";
    m_body << "\r\n";
    return m_body;
}

std::string CMultipartBody::Finish() {
    m_body << Closing();
    return m_body.str();
}

std::string CMultipartBody::TakeWritten() {
    std::string written = m_body.str();
    // m_bFirst stays false, so a part begun after this still starts with its CRLF.
    m_body.str("");
    return written;
}
