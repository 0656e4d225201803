#pragma once

#include "monitor/CKwelLocalDevice.h"
#include "monitor/KwelDeviceTestAccess.h"
#include "report/CSupportInfoGenerateParams.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Adapters, files and golden comparisons shared by the report tests.
namespace reporttest {

const CMACAddress kNic(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);

inline CMACAddress Mac(unsigned char group, unsigned char last) {
    return CMACAddress(0x00, 0xB0, 0x52, group, 0x00, last);
}

inline CKwelRemoteDevice Remote(const CMACAddress& mac, CKwelDevice::teType type, const std::string& mft,
                                const std::string& name, double tx, double rx,
                                const CKwelRemoteDevice::RateMap& peers = {},
                                const std::set<CMACAddress>& bridged = {},
                                const CKwelDevice::EthState& eth = CKwelDevice::EthState()) {
    return CKwelRemoteDevice(mac, type, "FW-" + name, mft, name, "net", 0, 2, eth, tx, rx, tx * 0.8, rx * 0.8,
                             "Primary", "Primary", peers, bridged);
}

inline CKwelLocalDevice Local(const CMACAddress& mac, CKwelDevice::teType type, const std::string& version,
                              const std::string& mft, const std::string& name,
                              const CKwelLocalDevice::RemoteList& remotes = {},
                              const CMACAddress& cco = CMACAddress::Null(),
                              const CKwelDevice::EthState& eth = CKwelDevice::EthState(),
                              const CMACAddress& nic = kNic) {
    return CKwelLocalDevice(nic, mac, type, version, mft, name, "net", 0, 1, eth, cco, {}, 0, remotes);
}

// Compares `text` with a committed fixture; VX_REGENERATE_GOLDEN=1 rewrites the fixture
// instead (then review the difference before committing it).
inline void ExpectGolden(const std::string& name, const std::string& text) {
    const std::string path = std::string(VX_REPORT_FIXTURES) + "/" + name;
    if (std::getenv("VX_REGENERATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const std::string golden = vxtest::ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "missing fixture " << path;
    EXPECT_EQ(text, golden) << "differs from " << path;
}

// Support parameters that write the page and the archive into `dir` and gather the
// statistics and the service log from their usual names there.
inline CSupportInfoGenerateParams SupportParamsIn(const vxtest::TempDir& dir) {
    CSupportInfoGenerateParams params;
    params.htmlFile = dir.File("support.html");
    params.zipFile = dir.File("support.zip");
    params.installationId = "{inst}";
    params.statisticsPrevious = dir.File("kwelstats.old.xml");
    params.statisticsCurrent = dir.File("kwelstats.xml");
    params.logPrevious = dir.File("service.old.log");
    params.logCurrent = dir.File("service.log");
    return params;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs a checking tool on a file; its exit status and output.
inline int Check(const std::string& command, std::string* output = nullptr) {
    int status = -1;
    const std::string text = vxtest::RunCommand(command + " 2>&1", &status);
    if (output)
        *output = text;
    return status;
}

} // namespace reporttest
