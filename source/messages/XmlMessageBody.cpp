#include "messages/XmlMessageBody.h"

#include "messages/XmlArchive.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <cctype>
#include <exception>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

const std::string_view kRootName = "boost_serialization";
const std::string_view kSignature = "serialization::archive";
// The archive version that Boost 1.81 writes; a newer archive is not one a client writes.
const unsigned long kMaxArchiveVersion = 19;
// The message layout nests a handful of levels; anything far deeper is not a message.
const std::size_t kMaxDepth = 32;
// Element names of the messages are short; longer names are refused unread.
const std::size_t kMaxNameLength = 64;
// Every list or map entry takes at least "<item></item>" in the body.
const std::size_t kMinItemBytes = 13;
// Attribute numbers are small; nine digits cannot overflow while they are read.
const std::size_t kMaxNumberLength = 9;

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

bool IsDigits(std::string_view text) {
    if (text.empty() || text.size() > kMaxNumberLength)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

unsigned long ToNumber(std::string_view digits) {
    unsigned long value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value;
}

struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Splits the attributes of a start tag (the text after its name, without the closing
// "/" of an empty element): blank, name, "=" with optional blanks, a quoted value.
bool SplitAttributes(std::string_view text, std::vector<Attribute>& attributes) {
    for (;;) {
        const std::size_t size = text.size();
        text = TrimLeft(text);
        if (text.empty())
            return true;
        if (text.size() == size)
            return false; // no blank before the attribute
        std::size_t nameEnd = 0;
        while (nameEnd < text.size() && !IsSpace(text[nameEnd]) && text[nameEnd] != '=' &&
               text[nameEnd] != '"')
            ++nameEnd;
        Attribute attribute{text.substr(0, nameEnd), {}};
        text = TrimLeft(text.substr(nameEnd));
        if (attribute.name.empty() || text.empty() || text.front() != '=')
            return false;
        text = TrimLeft(text.substr(1));
        if (text.empty() || text.front() != '"')
            return false;
        const std::size_t valueEnd = text.find('"', 1);
        if (valueEnd == std::string_view::npos)
            return false;
        attribute.value = text.substr(1, valueEnd - 1);
        text = text.substr(valueEnd + 1);
        attributes.push_back(attribute);
    }
}

// An element carries at most what the archive writes for a class: its class number,
// tracking level 0 and its version. Object numbers and references, tracking, class
// names and anything else are refused: no client writes them.
bool CheckElementAttributes(const std::vector<Attribute>& attributes, std::string& error) {
    static const std::string_view allowed[] = {"class_id", "tracking_level", "version"};
    bool seen[3] = {false, false, false};
    for (const Attribute& attribute : attributes) {
        std::size_t which = 0;
        while (which < 3 && attribute.name != allowed[which])
            ++which;
        if (which == 3 || seen[which] || !IsDigits(attribute.value) ||
            (which == 1 && attribute.value != "0")) {
            error = "refused attribute";
            return false;
        }
        seen[which] = true;
    }
    return true;
}

// The root carries exactly the archive's signature and a version it can read.
bool CheckRootAttributes(const std::vector<Attribute>& attributes, std::string& error) {
    bool signature = false;
    bool version = false;
    for (const Attribute& attribute : attributes) {
        if (attribute.name == "signature" && !signature && attribute.value == kSignature) {
            signature = true;
        } else if (attribute.name == "version" && !version && IsDigits(attribute.value) &&
                   ToNumber(attribute.value) <= kMaxArchiveVersion) {
            version = true;
        } else {
            error = "refused archive header";
            return false;
        }
    }
    if (!signature || !version) {
        error = "refused archive header";
        return false;
    }
    return true;
}

// Checks one start tag's name and attributes; `isRoot` for the document's first element.
bool CheckStartTag(std::string_view tag, std::string_view name, bool isRoot, std::string& error) {
    if (name.size() > kMaxNameLength) {
        error = "element name too long";
        return false;
    }
    if (isRoot && name != kRootName) {
        error = "refused archive header";
        return false;
    }
    std::string_view rest = tag.substr(name.size());
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::vector<Attribute> attributes;
    if (!SplitAttributes(rest, attributes)) {
        error = "malformed tag";
        return false;
    }
    return isRoot ? CheckRootAttributes(attributes, error) : CheckElementAttributes(attributes, error);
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
// whitespace, every start tag is closed by an end tag of the same name, names are short,
// attributes are those a client writes, the root names the archive's signature and a
// version it can read, nesting stays shallow, and every list count is backed by the
// body's size. Tags are cut where the archive's reader cuts them: at the first ">".
bool CheckBodyStructure(std::string_view body, std::string& error) {
    const std::size_t lastOpen = body.rfind('<');
    if (lastOpen == std::string_view::npos || !IsRootClosing(body.substr(lastOpen))) {
        error = "body does not end with the archive's closing element";
        return false;
    }
    std::vector<std::string_view> open;
    bool rootSeen = false;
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
            const std::string_view name = TrimRight(tag.substr(1));
            if (name.size() > kMaxNameLength) {
                error = "element name too long";
                return false;
            }
            if (open.empty() || name != open.back()) {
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
        if (!CheckStartTag(tag, name, !rootSeen, error))
            return false;
        rootSeen = true;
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
        boost::archive::xml_iarchive archive(stream, boost::archive::no_xml_tag_checking);
        StreamWindupGuard guard(stream);
        XmlArchive::Element(archive, "Message", loaded);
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
    // The archive writes straight into the string that is returned: a body of megabytes
    // (a large device tree) is not held twice.
    std::string body;
    {
        boost::iostreams::stream<boost::iostreams::back_insert_device<std::string>> stream(body);
        {
            boost::archive::xml_oarchive archive(stream, 0);
            XmlArchive::Element(archive, "Message", message);
        }
        stream.flush();
    }
    return body;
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
