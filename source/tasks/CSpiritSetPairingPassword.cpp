#include "tasks/CSpiritSetPairingPassword.h"

#include "mme/CryptoTools.h"
#include "util/CSecureBytes.h"

namespace GhnTasks {

namespace {
const size_t cPasswordLength = 12; // what the adapter keeps of a password
const unsigned short cHardwareReset = 1;
} // namespace

CSpiritSetPairingPassword::CSpiritSetPairingPassword(IPacketInterface& port, const CMACAddress& host,
                                                     const CMACAddress& device,
                                                     const GhnTools::CfgLayerKey& key,
                                                     const std::string& password)
    : CSpiritWriteTask(port, host, device, key, "PairingPW", Params(password)) {}

std::string CSpiritSetPairingPassword::CalcDomainName(const std::string& password) {
    static const char cDigits[] = "0123456789abcdef";
    util::CSecureBytes digest(32);
    CryptoTools::SHA256_hash(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                             digest.data());
    std::string name = "vorlix-";
    for (size_t i = 0; i < 5; ++i) {
        name += cDigits[digest[i] >> 4];
        name += cDigits[digest[i] & 0x0F];
    }
    return name;
}

CSpiritWriteTask::ParamList CSpiritSetPairingPassword::Params(const std::string& password) {
    using GhnMMs::LCMP::CfgLayerParam;
    return ParamList{
        {"PAIRING.GENERAL.PASSWORD", CfgLayerParam(password.substr(0, cPasswordLength))},
        {"NODE.GENERAL.DOMAIN_NAME", CfgLayerParam(CalcDomainName(password))},
        {"PAIRING.GENERAL.SECURED", CfgLayerParam(true)},
        {"PAIRING.GENERAL.COMPLETED", CfgLayerParam(true)},
        {"SYSTEM.GENERAL.HW_RESET", CfgLayerParam(cHardwareReset)},
    };
}

} // namespace GhnTasks
