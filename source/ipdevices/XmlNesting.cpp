/*
 * Measures how deep an XML text nests and how many nodes it holds, without building a tree, so
 * that limits can be checked before a recursive reader gets it. Scan goes from one '<' to the next
 * and has Markup pick the handler; each handler returns the position after its markup, or npos,
 * which ends the scan. Tags move the depth kept in Scan, while the deepest level and the node
 * count only grow, so one scanner serves one scan.
 */
#include "ipdevices/XmlNesting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Scans a document the way property_tree's XML reader walks it. `pos` always indexes
// the text; npos means the reader would fail here (nothing deeper is ever parsed).
class NestingScanner {
public:
    // The view refers to the caller's string, which must outlive the scanner.
    explicit NestingScanner(const std::string& text)
        // The reader sees a NUL-terminated text: an embedded NUL ends the data.
        : m_text(text.c_str()) {}

    // Malformed or cut-off text ends the loop and gives within unless a limit was passed, so that
    // result does not mean the document is well-formed. With maxDepth 1, "<a><b/></a>" reaches
    // level 2 at b and gives too_deep.
    XmlScanResult Scan(int maxDepth, size_t maxNodes) {
        int depth = 0;
        size_t pos = m_text.find('<');
        while (pos != std::string_view::npos) {
            pos = Markup(pos + 1, depth);
            if (m_deepest > maxDepth)
                return XmlScanResult::too_deep;
            if (m_nodes > maxNodes)
                return XmlScanResult::too_many_nodes;
            if (pos != std::string_view::npos)
                pos = m_text.find('<', pos);
        }
        return XmlScanResult::within;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsNameChar(char c) { return !IsSpace(c) && !std::strchr("/>?", c) && c != 0; }
    static bool IsAttributeNameChar(char c) { return !IsSpace(c) && !std::strchr("/<>=?!", c) && c != 0; }

    // The NUL given past the end is neither space nor name character, so the loops that read
    // through At stop there.
    char At(size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }
    bool StartsWith(size_t pos, std::string_view word) const {
        return m_text.substr(std::min(pos, m_text.size())).substr(0, word.size()) == word;
    }

    size_t After(size_t pos, const char* terminator) const {
        size_t found = m_text.find(terminator, pos);
        return found == std::string_view::npos ? found : found + std::strlen(terminator);
    }

    size_t SkipSpace(size_t pos) const {
        while (IsSpace(At(pos)))
            ++pos;
        return pos;
    }

    // `pos` is just after a '<'; returns the position after the markup.
    size_t Markup(size_t pos, int& depth) {
        switch (At(pos)) {
        case '/':
            // End tags are not matched by name; a stray one leaves the depth at 0 instead of
            // offsetting a later start tag.
            if (depth > 0)
                --depth;
            return After(pos, ">");
        case '?':
            return After(pos + 1, "?>");
        case '!':
            return Declaration(pos);
        default:
            return Element(pos, depth);
        }
    }

    size_t Declaration(size_t pos) {
        if (StartsWith(pos, "!--")) {
            ++m_nodes;
            return After(pos + 3, "-->");
        }
        // Skipped whole, so that a '<' inside is not taken for a tag; unlike a comment it adds no
        // node.
        if (StartsWith(pos, "![CDATA["))
            return After(pos + 8, "]]>");
        if (StartsWith(pos, "!DOCTYPE") && IsSpace(At(pos + 8)))
            return Doctype(pos + 9);
        return After(pos + 1, ">");
    }

    size_t Doctype(size_t pos) const {
        while (pos < m_text.size() && m_text[pos] != '>') {
            if (m_text[pos] == '[') {
                int brackets = 1;
                // A '>' inside the brackets does not end the DOCTYPE. For "[a[b]]" the count runs
                // 1, 2, 1, 0, and pos ends just after the last ']'.
                for (++pos; brackets > 0; ++pos) {
                    if (pos >= m_text.size())
                        return std::string_view::npos;
                    if (m_text[pos] == '[')
                        ++brackets;
                    else if (m_text[pos] == ']')
                        --brackets;
                }
            } else {
                ++pos;
            }
        }
        return pos < m_text.size() ? pos + 1 : std::string_view::npos;
    }

    size_t Element(size_t pos, int& depth) {
        size_t name = pos;
        while (IsNameChar(At(pos)))
            ++pos;
        if (pos == name)
            return std::string_view::npos;
        ++m_nodes;
        pos = SkipSpace(pos);
        while (IsAttributeNameChar(At(pos))) {
            ++m_nodes;
            while (IsAttributeNameChar(At(pos)))
                ++pos;
            pos = SkipSpace(pos);
            if (At(pos) != '=')
                return std::string_view::npos;
            pos = SkipSpace(pos + 1);
            char quote = At(pos);
            if (quote != '"' && quote != '\'')
                return std::string_view::npos;
            // Only the same kind of quote ends the value, so a '>' or the other quote may stand in
            // it.
            pos = After(pos + 1, quote == '"' ? "\"" : "'");
            if (pos == std::string_view::npos)
                return pos;
            pos = SkipSpace(pos);
        }
        // An empty element is one level too, though nothing nests inside it.
        m_deepest = std::max(m_deepest, depth + 1);
        if (At(pos) == '>') {
            ++depth;
            return pos + 1;
        }
        if (At(pos) == '/' && At(pos + 1) == '>')
            return pos + 2;
        return std::string_view::npos;
    }

    std::string_view m_text;
    int m_deepest = 0;  // the deepest element level met so far
    size_t m_nodes = 0; // elements, attributes and comments met so far
};

} // namespace

bool XmlNestingWithin(const std::string& text, int maxDepth) {
    // No count exceeds SIZE_MAX, so only the depth can fail here.
    return NestingScanner(text).Scan(maxDepth, SIZE_MAX) == XmlScanResult::within;
}

XmlScanResult ScanXmlLimits(const std::string& text, int maxDepth, size_t maxNodes) {
    return NestingScanner(text).Scan(maxDepth, maxNodes);
}
