/*
 * Reads the parameters as a small state machine: SendRequest sends what m_step asks for, and the
 * confirm handler passes each answer to the Take method of that step, which stores it and moves
 * the step on. ResponseReceived(eContinue) ends one exchange and lets the next begin; eSuccess and
 * eFailure end the task. m_sequence holds the number of the last accepted confirm, so the names
 * and values that follow must each carry the next one.
 */
#include "tasks/CSpiritGetAllParams.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"
#include "util/TextEscape.h"

#include <cstddef>

namespace GhnTasks {

namespace {
const unsigned long cTimeout = 1500;
const unsigned long cInterval = 500;
const uint32_t cMaxRestarts = 10;
const size_t cNameInLog = 64;
const char cVersionName[] = "SYSTEM.GENERAL.FW_VERSION";
} // namespace

using HomePlugAvTasks::MacText;
using namespace GhnMMs::LCMP;

CSpiritGetAllParams::CSpiritGetAllParams(IPacketInterface& port, const CMACAddress& host,
                                         const CMACAddress& device, const GhnTools::CfgLayerKey& key)
    : GhnMMs::CReassemblingRequestResponseTask(cTimeout, cInterval), m_port(port), m_host(host),
      m_device(device), m_key(key) {}

void CSpiritGetAllParams::SendRequest() {
    const std::string device = MacText(m_device);
    switch (m_step) {
    case eRestart:
        // Nothing is sent on this call; the sequence number is asked for on the next one. Until
        // then m_step matches no branch of the confirm handler, so confirms still arriving from
        // the broken read are dropped.
        m_step = eSeqNum;
        return;
    case eSeqNum:
        debug("[kwel] TX Spirit LCMP ReadCfgLayerReq GetAllParams:eSeqNum %s\n", device.c_str());
        SendBuilt(ReadCfgLayer::CRequest(m_device, m_host, cTransactionId, m_key, std::string(cVersionName)));
        return;
    case eGetNames:
        debug("[kwel] TX Spirit LCMP ReadCfgLayerReq GetAllParams:eGetNames %s\n", device.c_str());
        // A repeated request lists the names from the beginning, so the part of an earlier answer
        // must go or its names would stand twice.
        m_names.clear();
        m_chunkStart = m_chunkEnd = 0;
        SendBuilt(ReadCfgLayer::CRequest(m_device, m_host, cTransactionId, m_key));
        return;
    default: {
        debug("[kwel] TX Spirit LCMP ReadCfgLayerReq GetAllParams:eGetParams %s %s...\n", device.c_str(),
              util::EscapeForLog(m_names[m_chunkStart].substr(0, cNameInLog)).c_str());
        // The request moves this iterator past the last name it had room for. If 25 of 40 names
        // fit, m_chunkEnd becomes 25 and the next chunk starts there; m_chunkStart stays put until
        // the values are in, so a resend asks for the same chunk.
        NameList::const_iterator end = m_names.cbegin() + static_cast<std::ptrdiff_t>(m_chunkStart);
        const ReadCfgLayer::CRequest request(m_device, m_host, cTransactionId, m_key, end, m_names.cend());
        m_chunkEnd = static_cast<size_t>(end - m_names.cbegin());
        SendBuilt(request);
        return;
    }
    }
}

void CSpiritGetAllParams::SendBuilt(const CRequestPacket& request) {
    if (request.IsBuilt())
        m_port.SendPacket(m_host, request);
    else
        GiveUp("request cannot be built");
}

void CSpiritGetAllParams::GiveUp(const char* reason) {
    debug("[kwel] Spirit LCMP GetAllParams %s: %s, giving up\n", MacText(m_device).c_str(), reason);
    ResponseReceived(eFailure);
}

void CSpiritGetAllParams::OnLCMPReadCfgLayerConfirm(const CMACAddress& adapter,
                                                    const ReadCfgLayer::CConfirm& confirm) {
    // The check of Complete() keeps a late confirm from changing the results of a finished task.
    if (adapter != m_host || confirm.GetAddress() != m_device ||
        confirm.GetTransactionId() != cTransactionId || Complete())
        return;
    const unsigned sequence = confirm.GetSequenceNum();
    // Signed, so that an older number gives a negative gap. After 0x0010, 0x0011 has gap 1 and is
    // taken, 0x0013 has gap 3 and restarts the read, and a repeated 0x0010 has gap 0 and is
    // ignored.
    const long gap = static_cast<long>(sequence) - static_cast<long>(m_sequence);
    if (m_step == eSeqNum) {
        TakeSequenceNumber(confirm, sequence);
    } else if ((m_step == eGetNames || m_step == eGetParams) && gap > 1) {
        Restart(sequence);
    } else if (m_step == eGetNames && gap == 1) {
        TakeNames(confirm, sequence);
    } else if (m_step == eGetParams && gap == 1) {
        TakeValues(confirm, sequence);
    }
}

void CSpiritGetAllParams::TakeSequenceNumber(const ReadCfgLayer::CConfirm& confirm, unsigned sequence) {
    ParamMap params;
    // One name was asked for, so any other count is not the awaited answer; the step then stays as
    // it is.
    if (!confirm.GetParams(m_key, params) || params.size() != 1)
        return;
    debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams:eSeqNum %s %04X\n",
                  MacText(m_device).c_str(), sequence);
    m_sequence = static_cast<uint16_t>(sequence);
    m_step = eGetNames;
    ResponseReceived(eContinue);
}

void CSpiritGetAllParams::TakeNames(const ReadCfgLayer::CConfirm& confirm, unsigned sequence) {
    NameList names;
    bool complete = false;
    if (!confirm.GetNames(m_key, names, complete))
        return;
    // Checked before the names are added, so m_names never exceeds cMaxParams; exactly cMaxParams
    // names still pass.
    if (m_names.size() + names.size() > cMaxParams) {
        GiveUp("too many names");
        return;
    }
    debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams:eGetNames %s %04X %u (%s)\n",
                  MacText(m_device).c_str(), sequence, static_cast<unsigned>(m_names.size() + names.size()),
                  complete ? "complete" : "continued");
    ++m_sequence;
    m_names.insert(m_names.end(), names.begin(), names.end());
    // More confirms belong to this answer: the step and the exchange stay open, and only
    // m_sequence has moved on.
    if (!complete)
        return;
    m_chunkStart = m_chunkEnd = 0;
    if (m_names.empty()) {
        ResponseReceived(eSuccess); // nothing to read
        return;
    }
    m_step = eGetParams;
    ResponseReceived(eContinue);
}

void CSpiritGetAllParams::TakeValues(const ReadCfgLayer::CConfirm& confirm, unsigned sequence) {
    ParamMap values;
    bool complete = false;
    if (!confirm.GetParams(m_key, values, complete))
        return;
    // Stored by name, so a value read again after a restart replaces the earlier one instead of
    // adding an entry.
    for (auto& value : values)
        m_params[value.first] = std::move(value.second);
    if (m_params.size() > cMaxParams) {
        GiveUp("too many values");
        return;
    }
    debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams:eGetParams %s %04X %u (%s)\n",
                  MacText(m_device).c_str(), sequence, static_cast<unsigned>(m_params.size()),
                  complete ? "complete" : "continued");
    ++m_sequence;
    if (!complete)
        return;
    m_chunkStart = m_chunkEnd;
    ResponseReceived(m_chunkStart >= m_names.size() ? eSuccess : eContinue);
}

void CSpiritGetAllParams::Restart(unsigned sequence) {
    debug_outside(
        "[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams UNEXPECTED SEQNUM %s %04X, restart (%u)\n",
        MacText(m_device).c_str(), sequence, static_cast<unsigned>(m_restarts));
    m_step = eRestart;
    // The count before the increment decides: 0 to 9 let the read start over, and the eleventh gap
    // finds 10 and ends the task.
    const uint32_t before = m_restarts++;
    ResponseReceived(before >= cMaxRestarts ? eFailure : eContinue);
}

} // namespace GhnTasks
