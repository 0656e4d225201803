/*
 * Builds packet ports over the system's raw Ethernet layer and creates BPF filters by id. The port
 * overloads differ only in the name and address sets they hand to Make, where an empty set sets no
 * limit. Objects leave as raw pointers that the caller owns; a port is freed through its
 * Release().
 */
#include "packet/CBsdFactory.h"

#include "packet/CKwelAndTarvoBpfInstrFilter.h"
#include "packet/CKwelBpfInstrFilter.h"
#include "packet/CKwelUnicastBpfInstrFilter.h"
#include "packet/CPacketInterfaceBsd.h"

#include <memory>
#include <sstream>

namespace {

IPacketInterface* Make(std::set<std::string> names, std::set<CMACAddress> addresses) {
    return std::make_unique<CPacketInterfaceBsd>(platform::CRawEthernet::System(), std::move(names),
                                                 std::move(addresses))
        .release();
}

} // namespace

IPacketInterface* CBsdFactory::CreatePacketInterface() {
    return Make({}, {});
}

// Splits at whitespace and drops duplicates: "en0  en1 en0" gives two names. A blank string gives
// an empty set, so it selects by no name at all.
IPacketInterface* CBsdFactory::CreatePacketInterface(const std::string& names) {
    std::set<std::string> wanted;
    std::istringstream words(names);
    std::string word;
    while (words >> word)
        wanted.insert(word);
    return Make(std::move(wanted), {});
}

// The set always has one element, so even a null address limits the port instead of opening it to
// all adapters.
IPacketInterface* CBsdFactory::CreatePacketInterface(const CMACAddress& adapter) {
    IPacketInterfaceFactory& factory = *this;
    return factory.CreatePacketInterface(std::set<CMACAddress>{adapter});
}

IPacketInterface* CBsdFactory::CreatePacketInterface(const std::set<CMACAddress>& adapters) {
    return Make({}, adapters);
}

// An id that matches none of the three gives null, which the caller has to check for.
IPacketFilter* CBsdFactory::CreatePacketFilter(const std::string& id) {
    if (id == CKwelBpfInstrFilter::IdString)
        return std::make_unique<CKwelBpfInstrFilter>().release();
    if (id == CKwelUnicastBpfInstrFilter::IdString)
        return std::make_unique<CKwelUnicastBpfInstrFilter>().release();
    if (id == CKwelAndTarvoBpfInstrFilter::IdString)
        return std::make_unique<CKwelAndTarvoBpfInstrFilter>().release();
    return nullptr;
}

IPacketInterfaceFactory& PacketInterfaceFactory() {
    static CBsdFactory factory;
    return factory;
}
