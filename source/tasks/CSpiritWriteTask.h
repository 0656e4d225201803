#pragma once

#include "tasks/CSpiritRequestTask.h"

#include <string>
#include <utility>
#include <vector>

namespace GhnTasks {

// Writes configuration-layer parameters of one G.hn adapter in one request and waits for
// its confirm: the write goes out at once and again every 500 ms, at most three times, and
// the task ends without success 1500 ms after the first. It succeeds when a confirm from
// the device decodes under the key and holds exactly the written names, each with a
// successful status. The request is built once, when the task is made.
class CSpiritWriteTask : public CSpiritRequestTask {
public:
    typedef std::vector<std::pair<std::string, GhnMMs::LCMP::CfgLayerParam>> ParamList;

protected:
    // `word` names the write in the log lines.
    CSpiritWriteTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                     const GhnTools::CfgLayerKey& key, const std::string& word, const ParamList& params);

private:
    void SendRequest() override;
    void OnLCMPWriteCfgLayerConfirm(const CMACAddress& adapter,
                                    const GhnMMs::LCMP::WriteCfgLayer::CConfirm& confirm) override;

    const std::string m_word;
    std::vector<std::string> m_names; // in the order written
    const GhnMMs::LCMP::WriteCfgLayer::CRequest m_request;
};

} // namespace GhnTasks
