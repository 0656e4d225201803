#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "GetManual": asks for the manual of a product in a language.
class CGetManual : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    std::string& getProduct() { return m_product; }
    const std::string& getProduct() const { return m_product; }
    std::string& getLanguage() { return m_language; }
    const std::string& getLanguage() const { return m_language; }

private:
    std::string m_product;
    std::string m_language;
};
