#pragma once

#include "mme/ThunderToneMapMessages.h"
#include "tasks/TThunderToneMapReader.h"

#include <vector>

namespace HomePlugAvTasks {

// One slot's transmit tone map; the second stream and the precoding matrix only for MIMO.
struct ThunderTxToneMapData {
    typedef HomePlugAvMMEs::ThunderToneMapCharacteristicsCommon::Carrier Carrier;

    std::vector<Carrier> carriersStream0;
    std::vector<Carrier> carriersStream1;
    unsigned char precodingMatrixGrouping = 0;
    std::vector<unsigned char> precodingMatrixPsi;
    std::vector<unsigned char> precodingMatrixTheta;
};

// Reads the transmit tone maps of one adapter towards one peer, slot by slot.
class CThunderGetTxToneMaps : public TThunderToneMapReader<ThunderTxToneMapData> {
public:
    typedef ThunderTxToneMapData::Carrier Carrier;
    typedef ThunderTxToneMapData ToneMapData;

    CThunderGetTxToneMaps(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const CMACAddress& peer);

private:
    void SendV1Request() override;
    void SendPlainRequest() override;
    void OnThunderToneMapCharacteristicsConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderToneMapCharacteristics::CConfirm& confirm) override;
    void OnThunderToneMapCharacteristicsV1Confirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderToneMapCharacteristicsV1::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
