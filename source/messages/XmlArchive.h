#pragma once

// Boost.Serialization plumbing of the GUI messages: the text forms of MAC and IP
// addresses, and lists, maps and pairs written exactly as the Boost XML archive writes
// std::list, std::map and std::pair, but read entry by entry so that a "count" in a
// body never makes the reader allocate more entries than the body really holds. Every
// element goes through Element, which on reading checks each start and end tag against
// the expected name itself (the archive is opened with no_xml_tag_checking: its own
// check reads the expected name at the length of the tag in the body).

#include "messages/CIPAddress.h"
#include "messages/CXmlMessage.h"
#include "packet/CMACAddress.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

BOOST_CLASS_TRACKING(CXmlMessage, boost::serialization::track_never)

namespace XmlArchive {

// Read the next start or end tag and throw archive_exception unless it names `name`.
void LoadStartTag(boost::archive::xml_iarchive& archive, const char* name);
void LoadEndTag(boost::archive::xml_iarchive& archive, const char* name);

// One named element: written as the archive writes a name-value pair; read with the
// tags checked here and the value in between read by the archive.
template <class T>
void Element(boost::archive::xml_oarchive& archive, const char* name, T& value) {
    archive << boost::serialization::make_nvp(name, value);
}
template <class T>
void Element(boost::archive::xml_iarchive& archive, const char* name, T& value) {
    LoadStartTag(archive, name);
    // A pair without a name makes the archive read the value alone, no tags.
    archive >> boost::serialization::make_nvp(static_cast<const char*>(nullptr), value);
    LoadEndTag(archive, name);
}

} // namespace XmlArchive

// A MAC address is the text element "macAddress" (upper-case pairs joined by ":"). Text
// that does not parse leaves the address as it was.
template <class Archive>
void serialize(Archive& archive, CMACAddress& address, const unsigned int /*version*/) {
    std::string text = address.ToString(":");
    XmlArchive::Element(archive, "macAddress", text);
    if (Archive::is_loading::value)
        address.FromString(text);
}

// An IPv4 address is the text element "ipAddress" in dotted decimal; text that is no
// address reads as 255.255.255.255.
template <class Archive>
void serialize(Archive& archive, CIPAddress& address, const unsigned int /*version*/) {
    std::string text = address.ToString();
    XmlArchive::Element(archive, "ipAddress", text);
    if (Archive::is_loading::value)
        address = CIPAddress(text);
}

namespace XmlArchive {

// The value a freshly read list or map entry starts from.
template <class T>
struct DefaultValue {
    static T make() { return T(); }
};
template <>
struct DefaultValue<CMACAddress> {
    static CMACAddress make() { return CMACAddress::Null(); }
};
template <class A, class B>
struct DefaultValue<std::pair<A, B>> {
    static std::pair<A, B> make() {
        return std::pair<A, B>(DefaultValue<std::remove_const_t<A>>::make(), DefaultValue<B>::make());
    }
};

template <class List>
class ListItems;
template <class Map>
class MapItems;
template <class Pair>
class PairItems;

// Containers and pairs go through the adapters above; everything else is written as is.
template <class T>
T& Wrap(T& value) {
    return value;
}
template <class T, class A>
ListItems<std::list<T, A>> Wrap(std::list<T, A>& list) {
    return ListItems<std::list<T, A>>(list);
}
template <class K, class V, class C, class A>
MapItems<std::map<K, V, C, A>> Wrap(std::map<K, V, C, A>& map) {
    return MapItems<std::map<K, V, C, A>>(map);
}
template <class A, class B>
PairItems<std::pair<A, B>> Wrap(std::pair<A, B>& pair) {
    return PairItems<std::pair<A, B>>(pair);
}

// One named element, in either direction.
template <class Archive, class T>
void Field(Archive& archive, const char* name, T& value) {
    auto&& wrapped = Wrap(value);
    Element(archive, name, wrapped);
}

// A MAC or IP address member written directly among its owner's elements.
template <class Archive, class T>
void Inline(Archive& archive, T& value) {
    serialize(archive, value, 0);
}

template <class Archive>
void SaveCount(Archive& archive, std::size_t size, unsigned int itemVersion) {
    const boost::serialization::collection_size_type count(size);
    Element(archive, "count", count);
    const boost::serialization::item_version_type item_version(itemVersion);
    Element(archive, "item_version", item_version);
}

template <class Archive>
std::size_t LoadCount(Archive& archive) {
    boost::serialization::collection_size_type count;
    Element(archive, "count", count);
    if (boost::archive::library_version_type(3) < archive.get_library_version()) {
        boost::serialization::item_version_type item_version(0);
        Element(archive, "item_version", item_version);
    }
    return count;
}

template <class List>
class ListItems {
public:
    explicit ListItems(List& list) : m_list(list) {}

private:
    friend class boost::serialization::access;
    using Item = typename List::value_type;

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const {
        SaveCount(archive, m_list.size(), boost::serialization::version<Item>::value);
        for (Item& item : m_list)
            Field(archive, "item", item);
    }
    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/) {
        const std::size_t count = LoadCount(archive);
        List items;
        for (std::size_t i = 0; i < count; ++i) {
            items.push_back(DefaultValue<Item>::make());
            Field(archive, "item", items.back());
        }
        m_list.swap(items);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()

    List& m_list;
};

template <class Map>
class MapItems {
public:
    explicit MapItems(Map& map) : m_map(map) {}

private:
    friend class boost::serialization::access;
    using Entry = typename Map::value_type;

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const {
        SaveCount(archive, m_map.size(), boost::serialization::version<Entry>::value);
        for (Entry& entry : m_map)
            Field(archive, "item", entry);
    }
    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/) {
        const std::size_t count = LoadCount(archive);
        Map entries;
        for (std::size_t i = 0; i < count; ++i) {
            Entry entry = DefaultValue<Entry>::make();
            Field(archive, "item", entry);
            entries.emplace_hint(entries.end(), std::move(entry));
        }
        m_map.swap(entries);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()

    Map& m_map;
};

template <class Pair>
class PairItems {
public:
    explicit PairItems(Pair& pair) : m_pair(pair) {}

private:
    friend class boost::serialization::access;

    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/) {
        // Map keys are const in the map's entries; they are written into only while a
        // fresh entry is read.
        Field(archive, "first", const_cast<std::remove_const_t<typename Pair::first_type>&>(m_pair.first));
        Field(archive, "second", m_pair.second);
    }

    Pair& m_pair;
};

} // namespace XmlArchive

namespace boost {
namespace serialization {
// The adapters are transient views: never tracked.
template <class T>
struct tracking_level<XmlArchive::ListItems<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = type::value);
};
template <class T>
struct tracking_level<XmlArchive::MapItems<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = type::value);
};
template <class T>
struct tracking_level<XmlArchive::PairItems<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = type::value);
};
} // namespace serialization
} // namespace boost

// Defines the members declared by VX_XML_MESSAGE_TYPE_DECLARE.
#define VX_XML_MESSAGE_TYPE_DEFINE(ClassName, TypeName)                                                      \
    boost::shared_ptr<CXmlMessageData> ClassName::createThis() {                                             \
        return boost::make_shared<ClassName>();                                                              \
    }                                                                                                        \
    std::string ClassName::getType() const {                                                                 \
        return TypeName;                                                                                     \
    }

// Defines the members declared by VX_XML_MESSAGE_BODY_DECLARE, after the class's doSerialize.
#define VX_XML_MESSAGE_BODY_DEFINE(ClassName)                                                                \
    void ClassName::doSave(boost::archive::xml_oarchive& archive, unsigned int version) {                    \
        doSerialize(archive, version);                                                                       \
    }                                                                                                        \
    void ClassName::doLoad(boost::archive::xml_iarchive& archive, unsigned int version) {                    \
        doSerialize(archive, version);                                                                       \
    }

// Defines the members declared by VX_XML_MESSAGE_DECLARE, after the class's doSerialize.
#define VX_XML_MESSAGE_DEFINE(ClassName, TypeName)                                                           \
    VX_XML_MESSAGE_TYPE_DEFINE(ClassName, TypeName)                                                          \
    VX_XML_MESSAGE_BODY_DEFINE(ClassName)
