#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace boost {
namespace archive {
class xml_oarchive;
class xml_iarchive;
} // namespace archive
} // namespace boost

// Base of every payload that travels between the service and a GUI client. A concrete
// message names its elements once in a private doSerialize template that serves both
// directions.
class CXmlMessageData {
public:
    CXmlMessageData() = default;
    CXmlMessageData(const CXmlMessageData&) = default;
    CXmlMessageData& operator=(const CXmlMessageData&) = default;
    virtual ~CXmlMessageData() = default;

    // The registered type name, written as "MessageType".
    virtual std::string getType() const { return std::string(); }
    virtual void doSave(boost::archive::xml_oarchive& archive, unsigned int version) = 0;
    virtual void doLoad(boost::archive::xml_iarchive& archive, unsigned int version) = 0;
    virtual int dispatch() = 0;
};

// The members every concrete message class declares: its factory function and the type
// name (defined with VX_XML_MESSAGE_TYPE_DEFINE in the class's source file).
#define VX_XML_MESSAGE_TYPE_DECLARE()                                                                        \
public:                                                                                                      \
    static boost::shared_ptr<CXmlMessageData> createThis();                                                  \
    std::string getType() const override;                                                                    \
    int dispatch() override {                                                                                \
        return 0;                                                                                            \
    }                                                                                                        \
                                                                                                             \
private:

// The members of a class that names message elements: both archive directions and the one
// element list behind them (defined with VX_XML_MESSAGE_BODY_DEFINE after doSerialize). A
// shared base of several message types declares only these.
#define VX_XML_MESSAGE_BODY_DECLARE()                                                                        \
public:                                                                                                      \
    void doSave(boost::archive::xml_oarchive& archive, unsigned int version) override;                       \
    void doLoad(boost::archive::xml_iarchive& archive, unsigned int version) override;                       \
                                                                                                             \
private:                                                                                                     \
    template <class Archive>                                                                                 \
    void doSerialize(Archive& archive, unsigned int version);

// Both of the above: a message type with its own elements (defined with VX_XML_MESSAGE_DEFINE).
#define VX_XML_MESSAGE_DECLARE()                                                                             \
    VX_XML_MESSAGE_TYPE_DECLARE()                                                                            \
    VX_XML_MESSAGE_BODY_DECLARE()
