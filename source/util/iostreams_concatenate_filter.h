/*
 * Puts text around a source while it is read through Boost.Iostreams. Each read fills the buffer
 * from what is left of the prefix, then from the source, and from the suffix once the source has
 * ended; what was delivered is cut off the strings, so they and `m_eof` are the whole state
 * between reads.
 */
#pragma once

#include <boost/iostreams/char_traits.hpp>
#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>
#include <string>

namespace util {

// An input filter that delivers a fixed prefix, then the whole source, then a fixed
// suffix, each exactly once across reads.
class iostreams_concatenate_filter : public boost::iostreams::multichar_input_filter {
public:
    iostreams_concatenate_filter(const std::string& prefix, const std::string& suffix)
        : m_prefix(prefix), m_suffix(suffix) {}

    template <typename Source>
    std::streamsize read(Source& source, char* buffer, std::streamsize n) {
        std::streamsize done = Take(m_prefix, buffer, n);
        while (done < n && !m_eof) {
            std::streamsize got = boost::iostreams::read(source, buffer + done, n - done);
            if (got == -1) {
                m_eof = true;
                break;
            }
            // Nothing for now, but not the end: `m_eof` stays false and the suffix waits.
            if (got == 0)
                break;
            done += got;
        }
        if (done < n && m_eof)
            done += Take(m_suffix, buffer + done, n - done);
        // The end is reported only in a read that delivers nothing.
        if (done == 0 && m_eof && m_suffix.empty())
            return -1;
        return done;
    }

private:
    static std::streamsize Take(std::string& from, char* buffer, std::streamsize room) {
        std::streamsize count = std::min<std::streamsize>(room, static_cast<std::streamsize>(from.size()));
        from.copy(buffer, static_cast<size_t>(count));
        from.erase(0, static_cast<size_t>(count));
        return count;
    }

    bool m_eof = false;
    std::string m_prefix;
    std::string m_suffix;
};

} // namespace util
