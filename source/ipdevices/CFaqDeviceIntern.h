#pragma once

#include "ipdevices/CAgeHold.h"
#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CLanRanks.h"
#include "ipdevices/CQueryTurn.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The device engine's status download thread; the engine owns every instance in its
// thread list (it names the class CFaqEngine::CGetStatusObjectThread).
class CGetStatusObjectThread;

// A device record with the device engine's own bookkeeping. Read as a CFaqDevice
// everywhere else.
class CFaqDeviceIntern : public CFaqDevice {
public:
    enum StatusState : uint32_t {
        status_none = 0,
        status_downloading = 1,
        status_present = 2,
        status_failed = 3
    };

    CFaqDeviceIntern(const std::string& type, const std::string& macAddress, uint32_t ifcAddress,
                     uint32_t ifcNetmask);

    // Replaces the status object with the flattened document; the status time advances
    // in every case. A malformed document leaves the object empty and still counts as
    // taken. False when the document was refused (larger than kMaxStatusObjectBytes,
    // nested too deeply, or past the flattening's budget; logged once): the device is
    // then left without a status object, as after a failed download. Never throws.
    bool UpdateStatusObject(const std::string& xml, bool isInline) noexcept;
    // Empties the status object; status time and inline flag stay.
    void ClearStatusObject();

    uint32_t m_nStatusState;
    int32_t m_nAge;   // ticks since the last accepted "hello", those held by a full queue aside
    int32_t m_nIpAge; // ticks since the last "hello" from the device's own IP network
    std::string m_strStatusUrl;
    std::string m_strStatusVersion;
    uint32_t m_uStatusSource;   // sender (network order) of the "hello" that gave URL and version
    std::string m_strStatusXml; // the last inline status object
    CGetStatusObjectThread* m_pStatusThread; // the running download, owned by the engine
    // The download's place in the line for a slot (state 1 without a thread: queued), and
    // the back-off after failed downloads.
    CQueryTurn m_StatusTurn;
    // The sender of the "hello" whose status object the device holds (inline, or the one
    // that named the URL it was fetched from); network order, 0 while it has none.
    uint32_t m_uStatusObjectSource = 0;
    // Its place in the engine's order of admission, its key in the register of LAN standing,
    // and whether it was heard since the engine's last tick.
    uint64_t m_ulAdmitted = 0;
    CLanRanks::Key m_RankKey;
    bool m_bHeard = false;
    // The ticks since its last "hello" that a full queue held (they did not count toward its
    // ages), up to their bound.
    CAgeHold m_AgeHold;

private:
    void LogRefusal(CStatusObjectMap::LoadResult result, size_t size) const;
};
