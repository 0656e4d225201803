#pragma once

#include "mme/ThunderToneMapMessages.h"
#include "tasks/TThunderToneMapReader.h"

#include <vector>

namespace HomePlugAvTasks {

// One slot's receive tone map; the second stream, its gain and the precoding matrix only
// for MIMO.
struct ThunderRxToneMapData {
    typedef HomePlugAvMMEs::ThunderToneMapCharacteristicsCommon::Carrier Carrier;

    std::vector<Carrier> carriersStream0;
    std::vector<Carrier> carriersStream1;
    unsigned char guardIntervalLength = 0;
    unsigned char averageAgcStream0 = 0;
    unsigned char averageAgcStream1 = 0;
    unsigned char precodingMatrixGrouping = 0;
    std::vector<unsigned char> precodingMatrixPsi;
    std::vector<unsigned char> precodingMatrixTheta;
};

// Reads the receive tone maps of one adapter towards one peer, slot by slot, with the
// guard-interval length and the average gain of each slot.
class CThunderGetRxToneMaps : public TThunderToneMapReader<ThunderRxToneMapData> {
public:
    typedef ThunderRxToneMapData::Carrier Carrier;
    typedef ThunderRxToneMapData ToneMapData;

    CThunderGetRxToneMaps(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const CMACAddress& peer);

private:
    void SendV1Request() override;
    void SendPlainRequest() override;
    void OnThunderRxToneMapCharacteristicsConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderRxToneMapCharacteristics::CConfirm& confirm) override;
    void OnThunderRxToneMapCharacteristicsV1Confirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderRxToneMapCharacteristicsV1::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
