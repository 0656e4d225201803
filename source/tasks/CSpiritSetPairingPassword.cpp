/*
 * Turns one password into the five parameters of a single write and leaves sending and confirming
 * to CSpiritWriteTask. Params builds the list while the base class is being constructed, so it is
 * static and works from its argument alone.
 */
#include "tasks/CSpiritSetPairingPassword.h"

#include "mme/CryptoTools.h"
#include "util/CSecureBytes.h"

namespace GhnTasks {

namespace {
const size_t cPasswordLength = 12; // what the adapter keeps of a password
const unsigned short cHardwareReset = 1;
const unsigned char cTextType = 10;
} // namespace

CSpiritSetPairingPassword::CSpiritSetPairingPassword(IPacketInterface& port, const CMACAddress& host,
                                                     const CMACAddress& device,
                                                     const GhnTools::CfgLayerKey& key,
                                                     const util::CSecureText& password)
    : CSpiritWriteTask(port, host, device, key, "PairingPW", Params(password)) {}

std::string CSpiritSetPairingPassword::CalcDomainName(const util::CSecureText& password) {
    static const char cDigits[] = "0123456789abcdef";
    util::CSecureBytes digest(32);
    CryptoTools::SHA256_hash(password.data(), password.size(), digest.data());
    std::string name = "vorlix-";
    // Each byte gives two digits, high half first: 0xA7 becomes "a7". Five bytes add ten
    // characters to the seven of the prefix.
    for (size_t i = 0; i < 5; ++i) {
        name += cDigits[digest[i] >> 4];
        name += cDigits[digest[i] & 0x0F];
    }
    return name;
}

CSpiritWriteTask::ParamList CSpiritSetPairingPassword::Params(const util::CSecureText& password) {
    using GhnMMs::LCMP::CfgLayerParam;
    // Only the stored password is shortened. Two passwords that differ after the twelfth character
    // give the same stored password but different domain names.
    const util::CSecureText kept = password.Prefix(cPasswordLength);
    return ParamList{
        {"PAIRING.GENERAL.PASSWORD", CfgLayerParam(cTextType, false, kept.data(), kept.size())},
        {"NODE.GENERAL.DOMAIN_NAME", CfgLayerParam(CalcDomainName(password))},
        {"PAIRING.GENERAL.SECURED", CfgLayerParam(true)},
        {"PAIRING.GENERAL.COMPLETED", CfgLayerParam(true)},
        {"SYSTEM.GENERAL.HW_RESET", CfgLayerParam(cHardwareReset)},
    };
}

} // namespace GhnTasks
