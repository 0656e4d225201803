// Writes the seed corpora of the frame fuzz targets of this folder: the answers that the
// adapter simulator gives to the requests of each family, with the adapters of the
// simulator tests, in each target's input form. Run from the source tree:
//
//     build/tests/mme/vx_make_fuzz_seeds tests/mme/fuzz_seeds
//
// The corpora are committed; run this again after a change of a target's input form or of
// the sample adapters (tests/simulator/SimSamples.h).
#include "CSimulator.h"
#include "FuzzHomePlugAvPrimers.h"
#include "SimFrame.h"
#include "SimRequests.h"
#include "SimSamples.h"
#include "SimTarvo.h"
#include "mme/GhnLcmpMessages.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlug10Messages.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using sim::Bytes;
using simtest::Host;

namespace {

const CMACAddress kThunder(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kPanther(0x00, 0xB0, 0x52, 0x20, 0x00, 0x01);
const CMACAddress kRemote(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
const CMACAddress kGigle1(0x00, 0x1F, 0x84, 0x00, 0x00, 0x01);
const CMACAddress kGigle2(0x00, 0x1F, 0x84, 0x00, 0x00, 0x02);
const CMACAddress kGhn1(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);

// The shared HomePlug AV adapters: Thunder and Panther local adapters and a remote.
const std::string kHomePlugAvAdapters =
    std::string(simsample::kLivingRoomThunder) + simsample::kOfficePanther + "\n" + simsample::kKitchenRemote;

class Core {
public:
    explicit Core(const std::string& adapters) {
        std::string error;
        if (!m_sim.Load("interface sim0\n" + adapters, error))
            throw std::runtime_error("simulator configuration: " + error);
    }
    // The answers to the host that are due at once.
    std::vector<Bytes> Ask(const Bytes& request) {
        m_sim.Receive(request, m_now);
        std::vector<Bytes> answers;
        for (Bytes& frame : m_sim.TakeDue(m_now))
            if (sim::GetMac(frame, 0) == Host())
                answers.push_back(std::move(frame));
        return answers;
    }
    std::vector<Bytes> Ask(const IPacket& request) {
        return Ask(Bytes(request.Data(), request.Data() + request.Size()));
    }
    Bytes AskOne(const Bytes& request) {
        std::vector<Bytes> answers = Ask(request);
        if (answers.size() != 1)
            throw std::runtime_error("expected one answer, got " + std::to_string(answers.size()));
        return answers[0];
    }
    Bytes AskOne(const IPacket& request) {
        return AskOne(Bytes(request.Data(), request.Data() + request.Size()));
    }

private:
    sim::CSimulator m_sim;
    uint64_t m_now = 1000;
};

class Corpus {
public:
    Corpus(const std::string& root, const std::string& target) : m_dir(root + "/" + target) {
        mkdir(m_dir.c_str(), 0755);
    }
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(m_dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + m_dir + "/" + name);
        std::cout << m_dir << "/" << name << " " << bytes.size() << "\n";
    }

private:
    std::string m_dir;
};

// Frames one after another, each behind its 16-bit little-endian length.
Bytes LengthPrefixed(const std::vector<Bytes>& frames) {
    Bytes run;
    for (const Bytes& frame : frames) {
        run.push_back(static_cast<uint8_t>(frame.size()));
        run.push_back(static_cast<uint8_t>(frame.size() >> 8));
        run.insert(run.end(), frame.begin(), frame.end());
    }
    return run;
}

// A HomePlug AV or Gigle frame in the target's primed form where one of its headers fits
// the frame (the primer's number, then the bytes after the header), else whole.
Bytes HomePlugAvInput(const Bytes& frame) {
    for (size_t i = 0; i < vxfuzz::cPrimerCount; ++i) {
        const vxfuzz::Primer& p = vxfuzz::cPrimers[i];
        const size_t header = vxfuzz::PrimerHeaderLength(p);
        if (frame.size() < header || sim::Get16Be(frame, 12) != p.ethertype || frame[14] != p.mmv ||
            sim::Get16(frame, 15) != p.mmtype)
            continue;
        if (p.oui && !std::equal(p.oui, p.oui + 3, frame.begin() + static_cast<std::ptrdiff_t>(header - 3)))
            continue;
        Bytes input{static_cast<uint8_t>(i)};
        input.insert(input.end(), frame.begin() + static_cast<std::ptrdiff_t>(header), frame.end());
        return input;
    }
    return frame;
}

Bytes VendorRequest(const CMACAddress& to, uint16_t mmtype, size_t size) {
    return simtest::VendorRequest(to, mmtype, size);
}

void WriteHomePlugAv(const std::string& root) {
    Corpus corpus(root, "HomePlugAvDispatcher");
    Core core(kHomePlugAvAdapters);
    auto write = [&](const std::string& name, const Bytes& frame) {
        corpus.Write(name, HomePlugAvInput(frame));
    };

    write("version", core.AskOne(VendorRequest(kThunder, 0xA000, 60)));
    Bytes read = VendorRequest(kThunder, 0xA024, 60);
    sim::Put8(read, 20, 0x02); // the parameter block
    sim::Put16(read, 22, 128);
    write("read-module-data", core.AskOne(read));
    write("network-info", core.AskOne(VendorRequest(kThunder, 0xA038, 60)));
    Bytes networkV1 = sim::HpavV1VsHeader(kThunder, Host(), 0xA038, sim::kIntellonOui);
    networkV1.resize(60, 0);
    write("network-info-v1", core.AskOne(networkV1));
    Bytes bridging = sim::HpavV1Header(kRemote, Host(), 0x6020);
    bridging.resize(60, 0);
    write("bridging-information", core.AskOne(bridging));
    for (uint8_t direction : {0, 1, 2}) {
        Bytes statistics = VendorRequest(kThunder, 0xA030, 60);
        sim::Put8(statistics, 21, direction);
        sim::PutMac(statistics, 23, kRemote);
        write("link-statistics-" + std::to_string(direction), core.AskOne(statistics));
    }
    for (uint16_t mmtype : {0xA070, 0xA090}) {
        Bytes toneMap = VendorRequest(kThunder, mmtype, 60);
        sim::PutMac(toneMap, 20, kRemote);
        write(mmtype == 0xA070 ? "tone-map" : "rx-tone-map", core.AskOne(toneMap));

        // Version 1: the answer comes in fragments; the run as length-prefixed frames,
        // and the message they make as one primed frame.
        Bytes toneMapV1 = sim::HpavV1VsHeader(kThunder, Host(), mmtype, sim::kIntellonOui);
        toneMapV1.resize(60, 0);
        sim::PutMac(toneMapV1, 26, kRemote);
        std::vector<Bytes> fragments = core.Ask(toneMapV1);
        const std::string name = mmtype == 0xA070 ? "tone-map-v1" : "rx-tone-map-v1";
        corpus.Write(name + "-fragments", LengthPrefixed(fragments));
        Bytes whole(fragments.at(0).begin(), fragments.at(0).begin() + 17);
        whole.insert(whole.end(), {0, 0});
        for (const Bytes& fragment : fragments)
            whole.insert(whole.end(), fragment.begin() + 19, fragment.end());
        write(name, whole);
    }
    Bytes writeModule = VendorRequest(kThunder, 0xA020, 60);
    sim::Put8(writeModule, 20, 0x02);
    write("write-module-data", core.AskOne(writeModule));
    write("set-key", core.AskOne(VendorRequest(kThunder, 0xA050, 60)));
    write("manufacturing-string", core.AskOne(VendorRequest(kThunder, 0xA054, 60)));
    write("device-attributes", core.AskOne(VendorRequest(kThunder, 0xA068, 60)));
    write("ethernet-phy", core.AskOne(VendorRequest(kThunder, 0xA06C, 60)));
    write("network-probe", core.AskOne(VendorRequest(kThunder, 0xA0B4, 60)));
    write("gpio", core.AskOne(VendorRequest(kThunder, 0xA0BC, 60)));
    write("module-operation-read", core.AskOne(simtest::ModOpRead(kPanther, 1400, 0)));

    Core gigle(simsample::kGigleNetwork);
    using namespace HomePlugAvMMEs;
    write("gigle-discovery", gigle.AskOne(GigleDiscovery::CRequest(kGigle1, Host())));
    write("gigle-info", gigle.AskOne(GigleInfo::CRequest(kGigle1, Host())));
    write("gigle-network-info", gigle.AskOne(GigleNetworkInfo::CRequest(kGigle1, Host())));
    write("gigle-network-stats", gigle.AskOne(GigleNetworkStats::CRequest(kGigle1, Host())));
    write("gigle-get-param", gigle.AskOne(GigleGetParam::CRequest(kGigle1, Host(), 72)));
    write("gigle-restart", gigle.AskOne(GigleStaRestart::CRequest(kGigle2, Host())));
}

// The G.hn target's built form: a byte that names the message (0 topology confirm, 1 read
// confirm, 2 write confirm, 3 vendor length frame; bits 2-5 segments or vendor message),
// then the confirm's bytes after its type (declared length, transaction id, value).
Bytes GhnInput(uint8_t mode, const Bytes& frame) {
    Bytes input{mode};
    input.insert(input.end(), frame.begin() + 23, frame.end());
    return input;
}

void WriteGhn(const std::string& root) {
    Corpus corpus(root, "GhnDispatcher");
    using namespace GhnMMs::LCMP;
    const NameList names = {
        "NODE.GENERAL.DEVICE_NAME", "SYSTEM.GENERAL.FW_VERSION",    "SYSTEM.PRODUCTION.PRODUCT_CLASS",
        "DIDMNG.GENERAL.MACS",      "DIDMNG.GENERAL.ACTUAL_TX_BPS", "DIDMNG.GENERAL.TX_BPS",
        "NODE.GENERAL.IP_ADDRESS",  "PAIRING.GENERAL.ENABLED",      "ETHERNET.GENERAL.SPEED"};
    struct KeyForm {
        const char* name;
        const char* line;
        GhnTools::CfgLayerKey key;
    };
    // The fuzz target reads lists in clear text and under a key of 32 bytes 0x5A.
    const KeyForm forms[] = {
        {"clear", "ghn-key none", GhnTools::CfgLayerKey()},
        {"keyed", "ghn-key 5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A",
         GhnTools::CfgLayerKey(std::vector<unsigned char>(32, 0x5A).data(), 32)},
    };
    for (const KeyForm& form : forms) {
        std::string config = simsample::GhnNetwork(form.line);
        Core core(config);
        const std::string suffix = std::string("-") + form.name;
        corpus.Write(
            "read-params" + suffix,
            GhnInput(1, core.AskOne(ReadCfgLayer::CRequest(kGhn1, Host(), 0x0912, form.key, names))));
        corpus.Write("read-names" + suffix,
                     GhnInput(1 | 1 << 2, core.AskOne(ReadCfgLayer::CRequest(kGhn1, Host(), 7, form.key))));
        const std::vector<std::pair<std::string, CfgLayerParam>> write = {
            {"NODE.GENERAL.DEVICE_NAME", CfgLayerParam("Hall")},
            {"PAIRING.GENERAL.ENABLED", CfgLayerParam(false)},
            {"NODE.GENERAL.PORT", CfgLayerParam(static_cast<unsigned short>(4711))}};
        corpus.Write("write-params" + suffix,
                     GhnInput(2, core.AskOne(WriteCfgLayer::CRequest(kGhn1, Host(), form.key, write))));
        if (form.key.IsUsable())
            continue;
        corpus.Write("topology", GhnInput(0, core.AskOne(ReadTopoTable::CRequest(kGhn1, Host(), 0x4242))));

        // Enough long names that the list of names spans several segments.
        std::ostringstream params;
        for (int i = 0; i < 60; ++i)
            params << "ghn-param VENDOR.DIAGNOSTICS.COUNTER_OF_SOMETHING_" << i << " u32 " << 1000 + 7 * i
                   << "\n";
        config.insert(config.find("adapter ghn2"), params.str());
        Core segmented(config);
        std::vector<Bytes> segments = segmented.Ask(ReadCfgLayer::CRequest(kGhn1, Host(), 8, form.key));
        if (segments.size() < 2)
            throw std::runtime_error("expected a segmented answer");
        corpus.Write("read-names-segments", LengthPrefixed(segments));
    }
    // The vendor's 802.3 length frames: the message number, then the bytes after the
    // LLC/SNAP header (zeros, as in the dispatcher's tests).
    const struct {
        const char* name;
        uint8_t message;
        size_t after;
    } snaps[] = {{"mac-discover", 0, 38},
                 {"firmware-invitation", 1, 10},
                 {"firmware-client-ready", 2, 10},
                 {"firmware-data-ack", 3, 18},
                 {"firmware-end", 4, 10}};
    for (const auto& snap : snaps) {
        Bytes input{static_cast<uint8_t>(3 | snap.message << 2)};
        input.resize(1 + snap.after, 0);
        corpus.Write("snap-" + std::string(snap.name), input);
    }
}

void WriteOthers(const std::string& root) {
    Core core(std::string(simsample::kHomePlugNetwork) + simsample::kStreamingDevices);
    using namespace HomePlugMMEs;
    const CMACAddress& all = CMACAddress::Broadcast();
    Corpus homePlug(root, "HomePlug10Dispatcher");
    auto first = [](const std::vector<Bytes>& answers) { return answers.at(0); };
    homePlug.Write("params-and-stats", first(core.Ask(ParamsAndStats::CRequest(all, Host()))));
    homePlug.Write("net-stat", first(core.Ask(Int51NetStat::CRequest(all, Host()))));
    homePlug.Write("turbo-description", first(core.Ask(TurboDeviceDescription::CRequest(all, Host()))));
    homePlug.Write("turbo-capacities", first(core.Ask(TurboChannelCapacities::CRequest(all, Host(), 1))));

    Corpus tarvo(root, "TarvoDispatcher");
    Bytes hello = first(core.Ask(sim::CSimTarvo::WhoIsThere(Host())));
    tarvo.Write("hello", hello);
    sim::Put16(hello, 40, 0); // without a UDP checksum
    tarvo.Write("hello-no-udp-checksum", hello);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " tests/mme/fuzz_seeds\n";
        return 2;
    }
    try {
        mkdir(argv[1], 0755);
        WriteHomePlugAv(argv[1]);
        WriteGhn(argv[1]);
        WriteOthers(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
