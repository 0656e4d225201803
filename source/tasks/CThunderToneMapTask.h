#pragma once

#include "mme/HomePlugAvReassemblingDispatcher.h"
#include "packet/CPacketReceiverAndDispatcher.h"
#include "packet/IPacketInterface.h"
#include "packet/IPacketTask.h"
#include "packet/IPacketWaiter.h"

#include <cstdint>

namespace HomePlugAvTasks {

// The schedule shared by the transmit and receive tone-map tasks: they read every tone-map
// slot of one adapter towards one peer, asking in the plain (version 0) and the V1 format
// at once until the adapter's answers settle the format. Two plain answers without a V1
// answer for slot 0 settle on the plain format; a good V1 answer for slot 0 settles on V1
// (single stream or MIMO) and starts over from slot 0. Each slot is asked up to three
// times 500 ms apart; a slot without a usable answer ends the task unsuccessfully, and so
// does an adapter that never declares the last slot.
class CThunderToneMapTask : public IPacketTask,
                            public HomePlugAvMMEs::CReassemblingDispatcher,
                            public IPacketWaiter {
public:
    enum eAnswerFormat { eUndecided = 0, ePlainOnly = 1, eV1SingleStream = 2, eV1Mimo = 3 };

    CThunderToneMapTask(const CThunderToneMapTask&) = delete;
    CThunderToneMapTask& operator=(const CThunderToneMapTask&) = delete;
    ~CThunderToneMapTask() override = default;

    IPacketReceiver& GetReceiver() override { return m_receiver; }
    unsigned long Drumbeat() override;
    bool Complete() override { return m_done || m_exhausted || m_attempts > cTries; }
    bool Successful() override { return m_done; }
    bool WaitSatisfied() const override { return m_attempts == 0; }

    bool IsV1ToneMap() const { return m_format == eV1SingleStream || m_format == eV1Mimo; }
    bool IsMimoToneMap() const { return m_format == eV1Mimo; }

protected:
    CThunderToneMapTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                        const CMACAddress& peer);

    // Each sends the request for the current slot through SendSlotRequest.
    virtual void SendV1Request() = 0;
    virtual void SendPlainRequest() = 0;
    // Drops the entries taken so far (the task starts over in the V1 format).
    virtual void ClearToneMaps() = 0;

    // True for a frame that arrived on the host interface from the device.
    bool FromDevice(const CMACAddress& adapter, const CMACAddress& sender) const {
        return adapter == m_host && sender == m_device;
    }
    void Send(const IPacket& request) { m_port.SendPacket(m_host, request); }
    // Writes the request line of the message `name` ("ToneMap", "RxToneMapV1", ...) for
    // the current slot and sends the request.
    void SendSlotRequest(const char* name, const IPacket& request);

    // Whether a logged plain or V1 answer is to be taken as the current slot's entry; the
    // caller then appends the entry and calls SlotTaken (TThunderToneMapReader::Append).
    bool TakePlain(unsigned char status, unsigned char slot);
    bool TakeV1(unsigned char status, unsigned char slot, unsigned char type);
    // Moves on to the next slot; done when that is the declared number of tone maps.
    void SlotTaken(unsigned char count);

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const CMACAddress m_peer;
    unsigned char m_slot = 0;

private:
    static const uint64_t cTries = 3;

    uint64_t m_attempts = 0; // beats since the last slot was taken
    bool m_done = false;
    bool m_exhausted = false; // every slot number was taken without reaching the count
    eAnswerFormat m_format = eUndecided;
    CPacketReceiverAndDispatcher m_receiver;
};

} // namespace HomePlugAvTasks
