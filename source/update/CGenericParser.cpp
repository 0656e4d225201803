#include "update/CGenericParser.h"

int CGenericParser::scan(std::istream& in) {
    if (!in.good())
        return 0;
    m_md5.reset();
    Stanza stanza;
    std::string field;
    std::string value;
    std::string line;
    while (in.good()) {
        std::getline(in, line);
        m_md5.append(line);
        if (!in.eof())
            m_md5.append("\n", 1);

        if (line.empty()) {
            // A final line feed makes the last read an empty line, which ends the stanza.
            if (!stanza.empty()) {
                dataBlock(stanza);
                stanza.clear();
            }
        } else if (line[0] == ' ') {
            stanza[field].push_back(line);
        } else {
            size_t colon = line.find(':');
            // Lines without a colon have no meaning in the format and are skipped.
            if (colon == std::string::npos)
                continue;
            field = line.substr(0, colon);
            // The character after the colon is the separating blank.
            value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
            stanza[field].push_back(value);
        }
    }
    return 0;
}

std::string CGenericParser::getEntryString(const Stanza& stanza, const std::string& field) {
    std::string joined;
    auto it = stanza.find(field);
    if (it != stanza.end())
        for (const auto& line : it->second)
            joined += line;
    return joined;
}
