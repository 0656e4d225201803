#pragma once

#include <sstream>
#include <string>

// A multipart/form-data request body built in memory: "--boundary" CRLF, the part's
// header lines, CRLF, the data; parts are separated by CRLF and the body ends with
// CRLF "--boundary--" CRLF.
class CMultipartBody {
public:
    explicit CMultipartBody(const std::string& boundary) : m_boundary(boundary) {}

    // Starts a part and returns the stream its data goes to. `contentType` empty: no
    // Content-Type line.
    std::ostream& BeginPart(const std::string& disposition, const std::string& contentType = "");

    // Closes the body and returns it.
    std::string Finish();

    // For a body whose last part's data is sent from elsewhere: what was written so far,
    // taken out of the body, and the text that closes the body.
    std::string TakeWritten();
    std::string Closing() const { return "\r\n--" + m_boundary + "--\r\n"; }

    // "multipart/form-data; boundary=" + boundary.
    std::string ContentType() const { return "multipart/form-data; boundary=" + m_boundary; }

private:
    std::string m_boundary;
    std::ostringstream m_body;
    bool m_bFirst = true;
};
