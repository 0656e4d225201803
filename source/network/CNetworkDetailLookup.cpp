// Finding adapters in the monitor's lists, the G.hn key choice and the callbacks that
// change the monitor's tables.
#include "network/CNetworkDetail.h"

// Resolves an address to an adapter by scanning the monitor's lists, picks the G.hn key for an
// adapter, and passes removals and passwords on to the monitor. The lookups fill the caller's out
// parameters only on a match and leave them untouched otherwise, so the return value must be
// tested before these are used. The request methods call the lookups with the layer lock held.
bool CNetwork::Detail::FindLocalDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                                       CMACAddress& cco, std::list<CKwelDevice>* remotes,
                                       std::string* version) const {
    for (const CKwelLocalDevice& local : m_pMonitor->GetLocalDevices()) {
        if (local.GetAddress() != mac)
            continue;
        host = local.GetNICAddress();
        device = local;
        cco = local.GetCCoAddress();
        if (version)
            *version = local.GetVersion();
        // Appends, so entries already in the caller's list stay in front.
        if (remotes)
            remotes->insert(remotes->end(), local.GetRemoteDevices().begin(), local.GetRemoteDevices().end());
        return true;
    }
    return false;
}

bool CNetwork::Detail::FindLocalDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                                       std::list<CKwelDevice>* remotes, std::string* version) const {
    CMACAddress cco = CMACAddress::Null();
    return FindLocalDevice(mac, host, device, cco, remotes, version);
}

bool CNetwork::Detail::FindRemoteDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                                        std::string* version) const {
    // host becomes the interface of the local adapter whose list holds the remote one. A remote
    // adapter listed under two local adapters resolves to the first in list order.
    for (const CKwelLocalDevice& local : m_pMonitor->GetLocalDevices())
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
            if (remote.GetAddress() != mac)
                continue;
            host = local.GetNICAddress();
            device = remote;
            if (version)
                *version = remote.GetVersion();
            return true;
        }
    return false;
}

bool CNetwork::Detail::FindDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                                  std::string* version) const {
    // A local match wins: the remote lists are scanned only when no local adapter has the address.
    return FindLocalDevice(mac, host, device, nullptr, version) ||
           FindRemoteDevice(mac, host, device, version);
}

GhnTools::CfgLayerKey CNetwork::Detail::GetCfgLayerKey(const CMACAddress& mac) const {
    const CKwelMonitor::PasswordMap& passwords = m_pMonitor->GetDevicePasswords();
    auto password = passwords.find(mac);
    // An adapter without a password of its own falls back to the entry filed under the null
    // address, and only without that to the fixed key below.
    if (password == passwords.end())
        password = passwords.find(CMACAddress::Null());
    if (password != passwords.end())
        return GhnTools::CfgLayerKey(password->second);
    return GhnTools::CfgLayerKey::vorlixDirtySecret();
}

void CNetwork::Detail::RemoveAdapterFromMonitor(const CMACAddress& mac) {
    m_pMonitor->RemoveFromDeviceLists(mac);
}

void CNetwork::Detail::UseEncryptionPassword(const CMACAddress& mac, const util::CSecureText& password) {
    m_pMonitor->SetDevicePassword(mac, password);
}

void CNetwork::Detail::UseEncryptionPasswords(const CKwelMonitor::PasswordMap& passwords) {
    // CNetwork::UseEncryptionPasswords calls this without holding the lock, so it is taken here.
    util::CCriticalSectionLocker lock(m_Lock);
    m_pMonitor->SetDevicePasswords(passwords);
}
