#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The status line and header block at the front of an HTTP response, read as its bytes
// arrive. Every byte is scanned once and taken lines are dropped in bulk, so a flood of
// short header lines costs time linear in its size; at most `cap` bytes of status line
// and headers are accepted. Header lines other than the status line are not kept.
class CHttpHeadReader {
public:
    enum Result {
        kMore,     // the header block goes on
        kComplete, // the empty line that ends the header block was taken
        kTooLarge, // more than the cap before the header block ended
    };

    // `tag` names the client in log lines ("[<tag>] error: malformed response (...)").
    CHttpHeadReader(uint64_t cap, const char* tag);

    // From now on lines are taken; before, received bytes are only held (while the
    // request is still being sent).
    void StartTakingLines() { m_bTaking = true; }

    // Holds received bytes (none is fine) and takes the complete lines among them. A
    // first line that is no status line is logged and ends line taking for this call, so
    // the next line is again taken as the status line.
    Result Feed(const char* data, size_t size);

    bool HasStatus() const { return m_bStatus; }
    int Status() const { return m_status; }

    // After kComplete: the bytes received past the header block, the start of the body.
    std::string TakeRest();

private:
    Result TakeLines();
    bool OverCap() const;
    void DropTakenLines();

    const uint64_t m_cap;
    const char* m_tag;
    bool m_bTaking = false;
    bool m_bStatus = false;
    bool m_bComplete = false;
    int m_status = 0;
    std::string m_buffer;
    size_t m_lineStart = 0;    // first byte of the line not taken yet
    size_t m_scanned = 0;      // bytes of m_buffer already searched for a line feed
    uint64_t m_takenBytes = 0; // bytes of the lines taken so far, dropped ones too
};
