/*
 * Compares devices field by field through tuples of references, which copies no strings or maps. A
 * member added to CDevice must be added to this list too, or differences in it go unnoticed.
 */
#include "messages/CDevice.h"

#include <tuple>

bool operator==(const CDevice& a, const CDevice& b) {
    auto fields = [](const CDevice& d) {
        return std::tie(d.hasDeviceApi, d.encrypted, d.incomplete, d.type, d.name, d.network, d.version,
                        d.date, d.product, d.serialno, d.classes, d.states, d.actions, d.macAddress,
                        d.ipAddress);
    };
    return fields(a) == fields(b);
}
