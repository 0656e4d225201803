#pragma once

#include "mme/GhnRequestResponseHelper.h"
#include "mme/GhnTools.h"
#include "packet/IPacketInterface.h"

#include <cstddef>
#include <cstdint>

namespace GhnTasks {

// Reads every configuration-layer parameter of one G.hn adapter: first the adapter's
// current message sequence number (by reading one parameter), then the list of all
// parameter names, then their values in chunks as large as one request holds. Answers
// spread over several confirms must carry consecutive sequence numbers; a gap starts the
// read over (at most ten times). Each step is asked up to three times 500 ms apart.
class CSpiritGetAllParams : public GhnMMs::CReassemblingRequestResponseTask {
public:
    enum eStep { eRestart = 0, eSeqNum = 1, eGetNames = 2, eGetParams = 3 };

    static const unsigned short cTransactionId = 0x2911;
    // More names or values than this end the task unsuccessfully: a real adapter has far
    // fewer, and an endless listing must not grow without bound.
    static constexpr size_t cMaxParams = 16384;

    CSpiritGetAllParams(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                        const GhnTools::CfgLayerKey& key);

    // The values read; all of them only when the task succeeded.
    const GhnMMs::LCMP::ParamMap& GetParams() const { return m_params; }

private:
    void SendRequest() override;
    void OnLCMPReadCfgLayerConfirm(const CMACAddress& adapter,
                                   const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm) override;

    void TakeSequenceNumber(const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm, unsigned sequence);
    void TakeNames(const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm, unsigned sequence);
    void TakeValues(const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm, unsigned sequence);
    void Restart(unsigned sequence);
    // Sends a built request; a request that could not be built ends the task.
    void SendBuilt(const GhnMMs::LCMP::CRequestPacket& request);
    void GiveUp(const char* reason);

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const GhnTools::CfgLayerKey m_key;
    int32_t m_step = eSeqNum;
    uint32_t m_restarts = 0;
    uint16_t m_sequence = 0;
    GhnMMs::LCMP::NameList m_names;
    size_t m_chunkStart = 0; // positions in m_names
    size_t m_chunkEnd = 0;
    GhnMMs::LCMP::ParamMap m_params;
};

} // namespace GhnTasks
