#pragma once

#include "mme/ThunderToneMapMessages.h"
#include "tasks/CThunderToneMapTask.h"

#include <vector>

namespace HomePlugAvTasks {

// Reads the receive tone maps of one adapter towards one peer, slot by slot, with the
// guard-interval length and the average gain of each slot.
class CThunderGetRxToneMaps : public CThunderToneMapTask {
public:
    typedef HomePlugAvMMEs::ThunderToneMapCharacteristicsCommon::Carrier Carrier;

    // One slot's tone map; the second stream, its gain and the precoding matrix only for MIMO.
    struct ToneMapData {
        std::vector<Carrier> carriersStream0;
        std::vector<Carrier> carriersStream1;
        unsigned char guardIntervalLength = 0;
        unsigned char averageAgcStream0 = 0;
        unsigned char averageAgcStream1 = 0;
        unsigned char precodingMatrixGrouping = 0;
        std::vector<unsigned char> precodingMatrixPsi;
        std::vector<unsigned char> precodingMatrixTheta;
    };

    CThunderGetRxToneMaps(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const CMACAddress& peer);

    // One entry per slot taken, in slot order.
    const std::vector<ToneMapData>& GetToneMapData() const { return m_toneMaps; }

private:
    void SendV1Request() override;
    void SendPlainRequest() override;
    void ClearToneMaps() override { m_toneMaps.clear(); }
    void OnThunderRxToneMapCharacteristicsConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderRxToneMapCharacteristics::CConfirm& confirm) override;
    void OnThunderRxToneMapCharacteristicsV1Confirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderRxToneMapCharacteristicsV1::CConfirm& confirm) override;

    std::vector<ToneMapData> m_toneMaps;
};

} // namespace HomePlugAvTasks
