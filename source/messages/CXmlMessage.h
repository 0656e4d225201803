#pragma once

#include "messages/CXmlMessageData.h"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

// The envelope of one GUI message: the archive item "Message" holding "MessageType" and
// the payload's elements. An envelope may own its payload or only refer to a payload that
// lives in a longer-lived object (a network event carrying its own status).
class CXmlMessage {
public:
    struct null_deleter {
        void operator()(const void*) const {}
    };

    CXmlMessage() = default;
    explicit CXmlMessage(boost::shared_ptr<CXmlMessageData> message) : m_message(std::move(message)) {}
    // Does not take ownership: the payload must outlive this envelope and its copies.
    explicit CXmlMessage(CXmlMessageData* message) : m_message(message, null_deleter()) {}
    CXmlMessage(const CXmlMessage&) = default;
    CXmlMessage(CXmlMessage&&) = default;
    CXmlMessage& operator=(const CXmlMessage&) = default;
    CXmlMessage& operator=(CXmlMessage&&) = default;
    ~CXmlMessage() = default;

    // The payload as T, or empty when there is none or it is of another class.
    template <class T>
    boost::shared_ptr<T> getMessage() const {
        return boost::dynamic_pointer_cast<T>(m_message);
    }
    const boost::shared_ptr<CXmlMessageData>& getPayload() const { return m_message; }

    // Writes "MessageType" and the payload's elements (nothing without a payload).
    void save(boost::archive::xml_oarchive& archive, unsigned int version) const;
    // Reads "MessageType", creates the registered payload and reads it; the envelope is
    // changed only when all of this succeeded. Throws archive_exception on an unknown type.
    void load(boost::archive::xml_iarchive& archive, unsigned int version);

    // Boost.Serialization entry point; defined for the XML archives only.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

private:
    boost::shared_ptr<CXmlMessageData> m_message;
};
