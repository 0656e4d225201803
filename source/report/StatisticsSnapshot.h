#pragma once

#include "mme/ThunderNetworkMessages.h"
#include "monitor/CKwelLocalDevice.h"
#include "packet/CMACAddress.h"
#include "util/CSecureBytes.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One statistics snapshot as an indented XML fragment, one element per line, appended to
// the statistics file: the host, every local adapter with its remote adapters, and per
// adapter its identity, firmware, key state, link statistics, rates and tone maps. Tone
// maps are written in a compact run-length code over the base64 alphabet.
namespace StatisticsSnapshot {

// (local adapter, remote adapter)
typedef std::pair<CMACAddress, CMACAddress> Link;

// One tone-map slot of a link: the modulation of every carrier (0 to 15) per stream, and
// for MIMO links the precoding matrix. The guard interval and the gains only in receive
// tone maps.
struct ToneMapSlot {
    std::vector<uint8_t> carriersStream0;
    std::vector<uint8_t> carriersStream1; // MIMO only
    uint8_t precodingMatrixGrouping = 0;
    std::vector<uint8_t> precodingMatrixPsi;   // MIMO only
    std::vector<uint8_t> precodingMatrixTheta; // MIMO only
    uint8_t guardIntervalLength = 0;
    uint8_t averageAgcStream0 = 0;
    uint8_t averageAgcStream1 = 0; // MIMO only
};

// The tone maps of one link in slot order, and the answer form they came in.
struct ToneMaps {
    bool v1 = false;   // the adapter answered the version-1 message
    bool mimo = false; // the version-1 answer described two streams
    std::vector<ToneMapSlot> slots;
};

// The counters of one link statistics answer, as the record holds them.
struct LinkStatistics {
    LinkStatistics();
    HomePlugAvMMEs::ThunderLinkStatistics::TxData tx;
    HomePlugAvMMEs::ThunderLinkStatistics::RxData rx;
};

// What one collection gathered, only from the requests that succeeded.
struct Results {
    std::map<CMACAddress, std::string> keyStates; // local adapter -> "default" or "secure"
    std::map<CMACAddress, LinkStatistics> linkStatistics;
    std::map<Link, ToneMaps> txToneMaps;
    std::map<Link, ToneMaps> rxToneMaps;
    // Adapters also reached over IP -> their complete "<protocols>...</protocols>" element.
    std::map<CMACAddress, std::string> protocols;
};

// The texts of the moment of writing.
struct Context {
    std::string time; // ReportText::SnapshotTime
    std::string platform;
    std::string language;
    std::string location;
    std::string vendor;
    std::function<std::string(const CMACAddress&)> adapterId;
};

// The alphabet of the tone-map code: T[0] "A" to T[63] "/".
extern const char pBase64Table[65];

// The code of one carrier list: a 12-bit count, then runs of equal values (up to 128 with
// V1, 256 without). A list longer than a 12-bit count can say is cut to 4095 carriers, and
// a value outside its form (above 15 with V1, above 7 without) is masked to it, so the
// code always decodes.
void WriteToneMap(std::ostream& out, const std::vector<uint8_t>& carriers, bool v1);
// The code of one precoding angle list with the slot's grouping byte: a 12-bit count, the
// grouping, then runs of equal bytes (up to 16).
void WritePrecodeMatrixData(std::ostream& out, const std::vector<uint8_t>& bytes, uint8_t grouping);
// A transmit tone map: the header "A", "C", "E" or "G", then every slot.
void WriteTxToneMapData(std::ostream& out, const ToneMaps& toneMaps);
// A receive tone map: the header "B", "D", "F" or "H", then every slot with its guard
// interval and gains in front.
void WriteRxToneMapData(std::ostream& out, const ToneMaps& toneMaps);

// The network-key state of a local adapter from what its parameter-block read returned
// (a Thunder block, or a Panther NVM chain whose image 1 of type 15 is the block):
// "default" when the block holds the key of the HomePlug AV default password at bytes 100
// to 115, "secure" when it holds another key, "unknown" without such a block.
std::string KeyState(CKwelDevice::teType family, const util::CSecureBytes& read);

// Appends one snapshot of the local adapters, or nothing at all when there are none.
// Device text is escaped for XML and made valid UTF-8.
void WriteCollectedData(std::ostream& out, const std::list<CKwelLocalDevice>& localDevices,
                        const Results& results, const Context& context);

} // namespace StatisticsSnapshot
