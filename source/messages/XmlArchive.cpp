#include "messages/XmlArchive.h"

#include <boost/archive/impl/basic_xml_grammar.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <string_view>

namespace {

// The archive keeps its tag parser and stream protected. A pointer to member named
// through a derived class reaches them on any xml_iarchive without a cast; this class
// is never instantiated.
class TagParserAccess : public boost::archive::xml_iarchive {
public:
    TagParserAccess() = delete;

    static boost::archive::xml_grammar& Grammar(boost::archive::xml_iarchive& archive) {
        return *(archive.*&TagParserAccess::gimpl);
    }
    static std::istream& Stream(boost::archive::xml_iarchive& archive) {
        return (archive.*&TagParserAccess::get_is)();
    }
};

// Compares the name of the tag just parsed with the expected one, within both strings.
void CheckTagName(boost::archive::xml_iarchive& archive, const char* name) {
    if (std::string_view(TagParserAccess::Grammar(archive).rv.object_name) != std::string_view(name))
        throw boost::archive::xml_archive_exception(
            boost::archive::xml_archive_exception::xml_archive_tag_mismatch, name);
}

void ThrowUnreadable() {
    throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
}

} // namespace

namespace XmlArchive {

void LoadStartTag(boost::archive::xml_iarchive& archive, const char* name) {
    if (!TagParserAccess::Grammar(archive).parse_start_tag(TagParserAccess::Stream(archive)))
        ThrowUnreadable();
    CheckTagName(archive, name);
}

void LoadEndTag(boost::archive::xml_iarchive& archive, const char* name) {
    if (!TagParserAccess::Grammar(archive).parse_end_tag(TagParserAccess::Stream(archive)))
        ThrowUnreadable();
    CheckTagName(archive, name);
}

} // namespace XmlArchive
