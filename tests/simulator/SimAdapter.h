#pragma once

#include "SimBytes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

enum class Family { Thunder, Panther, Gigle, Ghn, HomePlug, Turbo, Tarvo };

// One rate entry of a station list: what an adapter reports about a peer.
struct Station {
    CMACAddress mac = CMACAddress::Null();
    unsigned tx = 0;
    unsigned rx = 0;
    uint8_t coupling = 0;
};

struct EthPort {
    bool up = true;
    unsigned speed = 1000; // 10, 100 or 1000
    bool fullDuplex = true;
};

// A G.hn configuration-layer value: type code and bytes as carried in a parameter list.
struct GhnParam {
    uint8_t type = 10;
    Bytes value;
    bool failed = false; // answered as a failed status entry
};

// One simulated adapter: what the configuration says about it, its memory (parameter
// block or NVM chain in three copies: running, stored, factory), its fault switches and
// what happened to it (counters that the control channel shows).
class CSimAdapter {
public:
    explicit CSimAdapter(const std::string& name);

    // Applies one configuration line ("key value..."); false with a message when the key
    // or its value is not understood.
    bool Apply(const std::string& key, const std::string& value, std::string& error);
    // Builds the memories from the configuration (once, after the adapter's block).
    bool Finish(std::string& error);
    std::string Show() const;

    bool IsHpav() const { return family == Family::Thunder || family == Family::Panther; }
    void ActiveChanged() { ++m_activeGeneration; }
    // The parameter block: the raw module for Thunder, image 1 of the chain for Panther.
    Bytes Pib() const { return PibOf(active); }
    Bytes PibOf(const Bytes& store) const;
    // Changes bytes of the running and the stored parameter block, keeping checksums.
    void PatchPib(size_t offset, const Bytes& bytes);
    // Network membership key (parameter block, or the Gigle key).
    Bytes Nmk() const;
    Bytes Nid() const;
    Bytes Dak() const;
    // Gives the adapter a new network membership key (and the identifier derived from it).
    void SetNmk(const Bytes& key);
    // A status byte of an answer: the configured wrong status, or the real one.
    uint8_t Status(uint8_t real) const { return wrongStatus ? wrongStatus : real; }

    // Starts a restart: silent until `until`, then the stored memory runs.
    void StartReboot(uint64_t now, bool factory);
    bool Rebooting(uint64_t now) const { return now < rebootUntil; }
    void FinishReboot();

    std::string name;
    Family family = Family::Thunder;
    CMACAddress mac = CMACAddress::Null();
    bool local = false;
    bool cco = false;
    std::string firmware;
    uint8_t deviceId = 0;
    bool deviceIdSet = false;
    std::string manufacturer;
    std::string mftHfid;
    std::string userName;
    std::string networkName;
    std::string serial;
    size_t nvmSize = 0; // Panther: length of the NVM chain file, at least what its images need
    std::string securityId;
    Bytes nmk;
    uint8_t securityLevel = 0;
    uint16_t revision = 0;
    uint8_t tei = 0;
    uint8_t snid = 1;
    std::vector<Station> stations;
    unsigned defaultTx = 100;
    unsigned defaultRx = 100;
    std::vector<CMACAddress> bridged;
    EthPort eth[2];
    unsigned toneMaps = 2;
    std::string network = "default"; // membership of G.hn and HomePlug 1.0 adapters

    // Gigle
    std::string bootMessage;
    uint32_t gigleVersion = 0;
    std::map<uint16_t, Bytes> gigleParams;

    // G.hn
    Bytes ghnKey; // empty: lists go in clear text
    std::map<std::string, GhnParam> ghnParams;
    std::map<std::string, GhnParam> ghnFactory;
    unsigned coexMs = 0;
    uint64_t nextCoex = 0;
    uint16_t ghnSequence = 0;

    // Streaming device
    uint32_t ip = 0; // network order bytes as a value read big-endian
    bool server = true;
    uint8_t channel = 1;
    uint16_t streamPort = 8080;
    std::string streamFile = "/stream";

    // Faults
    bool silent = false;
    uint8_t wrongStatus = 0;
    unsigned delayMs = 0;
    unsigned rebootMs = 1500;

    // Memories and the state of writes in progress. Whoever changes `active` calls
    // ActiveChanged, so that the keys read from it are read again.
    Bytes active;
    Bytes stored;
    Bytes factory;
    Bytes pending; // Thunder module writes not yet committed
    uint32_t session = 0;
    bool sessionOpen = false;
    struct SessionModule {
        uint16_t id = 0;
        uint16_t sub = 0;
        uint32_t length = 0;
        uint32_t checksum = 0;
        Bytes data;
    };
    std::vector<SessionModule> sessionModules;
    uint64_t rebootUntil = 0;
    bool rebootPending = false;
    uint8_t fragmentSequence = 0;

    // Counters
    unsigned reboots = 0;
    unsigned factoryResets = 0;
    unsigned gpioEvents = 0;
    unsigned commits = 0;
    unsigned keysSet = 0;

private:
    // The fields both parameter-block layouts share, from the configuration.
    void PutPibFields(Bytes& pib) const;
    Bytes BuildThunderPib() const;
    Bytes BuildPantherChain() const;
    void RebuildPib();
    // The network key and identifier as last read from the running memory: every
    // answer about the network asks for them many times, and a Panther block must be
    // taken out of its NVM chain first.
    void ReadKeys() const;
    bool m_finished = false;
    uint64_t m_activeGeneration = 0;
    mutable uint64_t m_keysGeneration = ~uint64_t(0);
    mutable Bytes m_activeNmk;
    mutable Bytes m_activeNid;
};

const char* FamilyName(Family family);

} // namespace sim
