/*
 * Tells the discovery datagrams apart by their first field and field count, and writes the query
 * in the same NUL-separated form.
 */
#include "ipdevices/FaqMessage.h"

#include "util/Tokenize.h"

#include <iterator>
#include <vector>

namespace faq {

Kind ParseDatagram(const std::string& datagram, Hello& hello) {
    std::vector<std::string> fields;
    // The separator is built with an explicit length, since a string made from "\0" would be
    // empty.
    util::Tokenize(std::string(1, '\0'), datagram, std::back_inserter(fields), 8);
    if (fields.size() == 8 && fields[0] == "hello") {
        hello.type = fields[1];
        hello.mac = fields[2];
        hello.address = fields[3];
        hello.netmask = fields[4];
        hello.status = fields[5];
        hello.version = fields[6];
        return Kind::hello;
    }
    if (fields.size() >= 2 && fields[0] == "whoisthere")
        return Kind::whoisthere;
    return Kind::unknown;
}

std::string BuildWhoIsThere(const CIPAddress& address, const CIPAddress& netmask) {
    std::string message = "whoisthere";
    message += '\0';
    message += address.ToString();
    message += '\0';
    message += netmask.ToString();
    message += '\0';
    // A second NUL in a row makes the empty field.
    message += '\0';
    message += '1';
    message += '\0';
    return message;
}

} // namespace faq
