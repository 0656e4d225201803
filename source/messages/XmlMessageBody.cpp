#include "messages/XmlMessageBody.h"

#include "messages/XmlArchive.h"

#include <cctype>
#include <exception>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

const std::string_view kRootName = "boost_serialization";
// The message layout nests a handful of levels; anything far deeper is not a message.
const std::size_t kMaxDepth = 32;
// Every list or map entry takes at least "<item></item>" in the body.
const std::size_t kMinItemBytes = 13;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// True when text is the root's closing tag, surrounded by nothing but whitespace.
bool IsRootClosing(std::string_view text) {
    text = TrimRight(TrimLeft(text));
    if (text.size() < 3 || text.substr(0, 2) != "</" || text.back() != '>')
        return false;
    return TrimRight(text.substr(2, text.size() - 3)) == kRootName;
}

std::string_view TagName(std::string_view tag) {
    std::size_t end = 0;
    while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '/' && tag[end] != '>')
        ++end;
    return tag.substr(0, end);
}

// A "count" must be plain decimal digits (the archive allows trailing blanks after any
// number) and small enough that its entries fit into the
// body; checked before the archive allocates anything for it.
bool CheckCount(std::string_view text, std::size_t bodySize, std::string& error) {
    if (text.empty() || text.size() > 9) {
        error = "bad list count";
        return false;
    }
    std::size_t count = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            error = "bad list count";
            return false;
        }
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    if (count > bodySize / kMinItemBytes) {
        error = "list count exceeds body";
        return false;
    }
    return true;
}

// Checks what the archive reader does not: the body ends with the root's closing tag and
// whitespace, every start tag is closed by an end tag of the same name, nesting stays
// shallow, and every list count is backed by the body's size.
bool CheckBodyStructure(std::string_view body, std::string& error) {
    const std::size_t lastOpen = body.rfind('<');
    if (lastOpen == std::string_view::npos || !IsRootClosing(body.substr(lastOpen))) {
        error = "body does not end with the archive's closing element";
        return false;
    }
    std::vector<std::string_view> open;
    std::size_t pos = 0;
    while ((pos = body.find('<', pos)) != std::string_view::npos) {
        const std::size_t close = body.find('>', pos);
        if (close == std::string_view::npos) {
            error = "unterminated tag";
            return false;
        }
        std::string_view tag = body.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (!tag.empty() && (tag.front() == '?' || tag.front() == '!'))
            continue;
        if (!tag.empty() && tag.front() == '/') {
            if (open.empty() || TrimRight(tag.substr(1)) != open.back()) {
                error = "mismatched end tag";
                return false;
            }
            open.pop_back();
            continue;
        }
        std::string_view name = TagName(tag);
        if (name.empty()) {
            error = "malformed tag";
            return false;
        }
        if (tag.back() == '/')
            continue;
        if (open.size() >= kMaxDepth) {
            error = "nesting too deep";
            return false;
        }
        open.push_back(name);
        if (name == "count") {
            const std::size_t textEnd = body.find('<', pos);
            if (!CheckCount(TrimRight(body.substr(pos, textEnd - pos)), body.size(), error))
                return false;
        }
    }
    if (!open.empty()) {
        error = "unclosed element";
        return false;
    }
    return true;
}

// The archive's destructor parses the root's closing tag again and throws, from a
// destructor, when that fails. Leaving the stream failed makes it skip that step; the
// closing tag has been checked by then.
class StreamWindupGuard {
public:
    explicit StreamWindupGuard(std::istream& stream) : m_stream(stream) {}
    ~StreamWindupGuard() { m_stream.setstate(std::ios::failbit); }
    StreamWindupGuard(const StreamWindupGuard&) = delete;
    StreamWindupGuard& operator=(const StreamWindupGuard&) = delete;

private:
    std::istream& m_stream;
};

bool ParseBody(std::string_view body, CXmlMessage& message, std::string& error) {
    std::istringstream stream{std::string(body)};
    CXmlMessage loaded;
    {
        boost::archive::xml_iarchive archive(stream, 0);
        StreamWindupGuard guard(stream);
        archive >> boost::serialization::make_nvp("Message", loaded);
        const std::string rest{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        if (!IsRootClosing(rest)) {
            error = "unexpected content after the message";
            return false;
        }
    }
    message = std::move(loaded);
    return true;
}

} // namespace

std::string SaveXmlMessageBody(const CXmlMessage& message) {
    std::ostringstream stream;
    {
        boost::archive::xml_oarchive archive(stream, 0);
        archive << boost::serialization::make_nvp("Message", message);
    }
    return stream.str();
}

bool LoadXmlMessageBody(std::string_view body, CXmlMessage& message, std::string* error) noexcept {
    std::string reason;
    try {
        if (CheckBodyStructure(body, reason) && ParseBody(body, message, reason))
            return true;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown error";
    }
    if (error != nullptr) {
        try {
            *error = reason;
        } catch (...) {
        }
    }
    return false;
}

boost::shared_ptr<CXmlMessageData> LoadXmlMessageBody(std::string_view body, std::string* error) noexcept {
    CXmlMessage message;
    if (!LoadXmlMessageBody(body, message, error))
        return {};
    return message.getPayload();
}
