#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "GetManualResponse": the manual file found for a product; empty file name when none.
class CGetManualResponse : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CGetManualResponse() = default;
    CGetManualResponse(const std::string& product, const std::string& fileName)
        : m_product(product), m_filename(fileName) {}

    const std::string& getProduct() const { return m_product; }
    const std::string& getFileName() const { return m_filename; }

private:
    std::string m_product;
    std::string m_filename;
};
