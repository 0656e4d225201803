#pragma once

#include "tasks/CSpiritWriteTask.h"

#include "util/CSecureText.h"

#include <string>

namespace GhnTasks {

// Gives a G.hn adapter a new network (pairing) password in one write: the password's first
// 12 characters, the domain name derived from the whole password, the marks "secured" and
// "completed", and a hardware reset. The adapter's configuration-layer key stays the same.
// Successful only when the adapter confirmed all five parameters.
class CSpiritSetPairingPassword : public CSpiritWriteTask {
public:
    // `key` is the adapter's key before the change.
    CSpiritSetPairingPassword(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                              const GhnTools::CfgLayerKey& key, const util::CSecureText& password);

    // "vorlix-" and the first five bytes of the password's SHA-256 digest as ten lower-case
    // hexadecimal digits: always 17 characters.
    static std::string CalcDomainName(const util::CSecureText& password);

private:
    static ParamList Params(const util::CSecureText& password);
};

} // namespace GhnTasks
