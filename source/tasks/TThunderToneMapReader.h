#pragma once

#include "tasks/CThunderToneMapTask.h"

#include <utility>
#include <vector>

namespace HomePlugAvTasks {

// The entries of a tone-map task: `Entry` is the task's own tone-map record. The entry
// helpers fill the fields that both directions share; the task adds its own values and
// appends the entry.
template <class Entry>
class TThunderToneMapReader : public CThunderToneMapTask {
public:
    // One entry per slot taken, in slot order.
    const std::vector<Entry>& GetToneMapData() const { return m_toneMaps; }

protected:
    TThunderToneMapReader(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const CMACAddress& peer)
        : CThunderToneMapTask(port, host, device, peer) {}

    // A new entry with the stream-0 carriers of a plain confirm.
    template <class Confirm>
    static Entry PlainEntry(const Confirm& confirm) {
        Entry entry;
        entry.carriersStream0 = confirm.GetCarriers();
        return entry;
    }

    // A new entry with the stream-0 carriers of a V1 confirm, and for MIMO the stream-1
    // carriers and the precoding matrix.
    template <class Confirm>
    Entry V1Entry(const Confirm& confirm) const {
        Entry entry;
        entry.carriersStream0 = confirm.GetCarriers(0);
        if (IsMimoToneMap()) {
            entry.carriersStream1 = confirm.GetCarriers(1);
            entry.precodingMatrixGrouping = confirm.GetPrecodingMatrixGrouping();
            entry.precodingMatrixPsi = confirm.GetPrecodingMatrixPsi();
            entry.precodingMatrixTheta = confirm.GetPrecodingMatrixTheta();
        }
        return entry;
    }

    // Appends the entry of the current slot and moves on to the next slot.
    void Append(Entry entry, unsigned char count) {
        m_toneMaps.push_back(std::move(entry));
        SlotTaken(count);
    }

private:
    void ClearToneMaps() override { m_toneMaps.clear(); }

    std::vector<Entry> m_toneMaps;
};

} // namespace HomePlugAvTasks
