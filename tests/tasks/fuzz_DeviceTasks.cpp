// The device tasks take sizes, offsets, statuses and whole parameter blocks from the
// frames an adapter sends: whatever it answers, a task must stay within its buffers,
// bounded in memory and time, and end. The harness runs one task (chosen by the first
// byte) against an obliging adapter whose module memory is part of the input; the rest
// of the input drops, repeats or corrupts the adapter's answers one by one. A first byte
// from 0xE0 to 0xEF runs a parameter-block option task, which patches the block it read;
// first bytes from 0xF0 on choose the diagnostic reads, whose answers come from
// DiagnosticFuzzAnswers.h.
#include "DiagnosticFuzzAnswers.h"
#include "log/debug.h"
#include "mme/HomePlugTools.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/IPacketInterface.h"
#include "tasks/CAddRemote.h"
#include "tasks/CPibOptionTask.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CSaveParameterBlock.h"
#include "tasks/CSetDeviceName.h"
#include "tasks/CSetKey.h"
#include "tasks/CThunderModuleOperationRead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

using namespace HomePlugAvTasks;

namespace {

using fuzzdiag::Bytes;
using fuzzdiag::Put;

const size_t cMaxInput = 65536;
const int cMaxPasses = 20000;
const CMACAddress cHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
const CMACAddress cDevice(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);

// The fuzzer's bytes, read from the front; zero once used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // A used-up input yields 0, which SendPacket takes as one unchanged answer, so past the end of
    // the input the adapter simply obliges.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // Clamps to what is left: with 10 bytes remaining, Take(500) returns 10. m_pos never passes
    // m_size, which keeps the subtraction from wrapping.
    Bytes Take(size_t n) {
        n = std::min(n, m_size - m_pos);
        Bytes taken(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return taken;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Reads n bytes as a little-endian number, highest byte first: 34 12 gives 0x12, then 0x1234.
// Bytes beyond the end of the frame count as 0.
uint32_t Get(const Bytes& f, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | (at + i < f.size() ? f[at + i] : 0);
    return v;
}

// The answer header: destination host, source device, the request's ethertype, version
// and vendor bytes, the confirm's MMTYPE.
Bytes Reply(const Bytes& request, size_t size) {
    return fuzzdiag::VendorReply(request, cHost, cDevice, size);
}

// The module-operation answers of a Panther chip.
Bytes ModuleOperation(const Bytes& req, const Bytes& memory) {
    const uint16_t op = static_cast<uint16_t>(Get(req, 25, 2));
    // Clears what Reply left from offset 20 on, then fills the fields these answers share. The
    // length at 31 counts from the operation at 29 to the end, so a 46-byte answer carries 17.
    auto header = [&](size_t size) {
        Bytes f = Reply(req, size);
        std::fill(f.begin() + 20, f.end(), 0);
        f[28] = 1;
        Put(f, 29, op, 2);
        Put(f, 31, static_cast<uint32_t>(size - 29), 2);
        return f;
    };
    if (op <= 1) {
        // Both clamps keep the copy inside the memory: with 3000 bytes held, a request for 1400 at
        // 2800 gives n = 200 and a 247-byte answer. An offset beyond the end becomes the end
        // itself, n becomes 0, and the answer reports the clamped offset.
        const size_t offset = std::min<size_t>(Get(req, 39, 4), memory.size());
        const size_t n = std::min<size_t>({Get(req, 37, 2), 1400, memory.size() - offset});
        Bytes f = header(47 + n);
        Put(f, 37, Get(req, 33, 2), 2);
        Put(f, 39, Get(req, 35, 2), 2);
        Put(f, 41, static_cast<uint32_t>(n), 2);
        Put(f, 43, static_cast<uint32_t>(offset), 4);
        std::copy(memory.begin() + offset, memory.begin() + offset + n, f.begin() + 47);
        return f;
    }
    // Operation 0x10 gets four zero bytes per unit of the count at request offset 37, so a count
    // of 2 makes 50 bytes. For 0x11 the 11 copied bytes fill 41 to 51, the end of the frame.
    Bytes f = header(op == 0x10 ? 42 + 4 * Get(req, 37, 1) : op == 0x11 ? 52 : 46);
    Put(f, 37, Get(req, 33, 4), 4);
    if (op == 0x10)
        f[41] = req[37];
    if (op == 0x11)
        std::copy(req.begin() + 37, req.begin() + 48, f.begin() + 41);
    return f;
}

// What an obliging adapter answers to a request.
Bytes Answer(const Bytes& req, const Bytes& memory) {
    const uint16_t type = static_cast<uint16_t>(Get(req, 15, 2));
    Bytes f;
    switch (type) {
    case 0xA024: { // module read
        // The length field reports the reduced figure when more than 1024 bytes are asked for.
        // Unlike in ModuleOperation, a read beyond the memory is not shortened but padded with
        // zeros.
        const size_t length = std::min<size_t>(Get(req, 22, 2), 1024);
        const size_t offset = Get(req, 24, 4);
        f = Reply(req, 36 + length);
        std::fill(f.begin() + 20, f.end(), 0);
        f[24] = req[20];
        Put(f, 26, static_cast<uint32_t>(length), 2);
        Put(f, 28, static_cast<uint32_t>(offset), 4);
        for (size_t i = 0; i < length; ++i)
            f[36 + i] = offset + i < memory.size() ? memory[offset + i] : 0;
        Put(f, 32, HomePlugTools::Checksum(f.data() + 36, length / 4), 4);
        return f;
    }
    case 0xA020: // module write
        f = Reply(req, 29);
        f[21] = req[20];
        std::copy(req.begin() + 22, req.begin() + 28, f.begin() + 23);
        return f;
    case 0xA028: // commit
        f = Reply(req, 22);
        f[21] = req[20];
        return f;
    case 0xA0B0:
        return ModuleOperation(req, memory);
    case 0xA04C: // Gigle information: the memory as the boot message
        // The length has to fit the single byte at 57, so a memory of 300 bytes is cut to 255 and
        // the frame is 313 bytes.
        f = Reply(req, 58 + std::min<size_t>(memory.size(), 255));
        f[47] = 1;
        f[57] = static_cast<uint8_t>(std::min<size_t>(memory.size(), 255));
        std::copy(memory.begin(), memory.begin() + f[57], f.begin() + 58);
        return f;
    default: // status 0 where the family has it
        f = Reply(req, 313);
        return f;
    }
}

// SendPacket only queues the answers; the harness loop takes them from pending and hands them to
// the scheduler, so no answer arrives while the task is still inside its send.
class FuzzPort : public IPacketInterface {
public:
    FuzzPort(Input& input, Bytes memory) : m_input(input), m_memory(std::move(memory)) {}

    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override { return true; }
    bool SendPacket(const CMACAddress&, const IPacket& packet) override {
        const Bytes request(packet.Data(), packet.Data() + packet.Size());
        Bytes answer = m_diagnostics.Answers(request)
                           ? m_diagnostics.Answer(request, m_memory, cHost, cDevice)
                           : Answer(request, m_memory);
        // Each request uses one byte of the input, of which only the low two bits count; a changed
        // answer uses three more, for the position and the new value.
        switch (m_input.Byte() & 3) {
        case 1: // lost
            return true;
        case 2: { // one byte changed
            // The modulo keeps the position in the frame: 400 in a 22-byte answer hits byte 4.
            // Header bytes can be hit as well as data.
            const size_t at = m_input.Word() % answer.size();
            answer[at] = m_input.Byte();
            break;
        }
        case 3: // answered twice
            pending.push_back(answer);
            break;
        default:
            break;
        }
        pending.push_back(std::move(answer));
        return true;
    }
    bool ReceivePackets(IPacketReceiver&, unsigned long) override { return false; }
    void StopReceiving() override {}
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    bool Release() override { return true; }

    std::deque<Bytes> pending;

private:
    Input& m_input;
    Bytes m_memory;
    std::set<CMACAddress> m_adapters{cHost};
    fuzzdiag::CDiagnosticAdapter m_diagnostics;
};

struct Frame : IPacket {
    explicit Frame(const Bytes& b) : bytes(b) {}
    const unsigned char* Data() const override { return bytes.data(); }
    unsigned long Size() const override { return bytes.size(); }
    const Bytes& bytes;
};

struct Counter {
    const uint64_t* now;
    unsigned long operator()() const { return static_cast<unsigned long>(*now); }
};

const uint8_t cFirstDiagnosticChoice = 0xF0;

// An option task over the block the adapter holds: Thunder (even) or Panther (odd).
std::shared_ptr<IPacketTask> MakeOptionTask(uint8_t choice, FuzzPort& port, NetworkEventQueue& events) {
    static const char* const cOptions[] = {"disable_standby", "disable_traffic", "vdsl_compat_siso_mode",
                                           "vdsl_compat"};
    // Bit 0 picks the chip family and a firmware name to go with it, bits 1 and 2 the option; bit
    // 3 has no effect. 0xE7 gives Panther and (0xE7 >> 1) & 3 = 3, vdsl_compat, which takes a
    // profile name where the others get 1.
    const bool panther = choice & 1;
    const CKwelDevice device(cDevice, panther ? CKwelDevice::eTypePanther : CKwelDevice::eTypeThunder,
                             CKwelDevice::eTopologyLocal);
    const std::string firmware =
        panther ? "MAC-QCA7500-2.8.0.30-01-20190614-CS" : "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
    const std::string option = cOptions[(choice >> 1) & 3];
    return std::make_shared<CSetVDSLCompatibilityTask>(events, nullptr, port, cHost, device, firmware, option,
                                                       option == "vdsl_compat" ? "siso_full" : "1");
}

std::shared_ptr<IPacketTask> MakeTask(uint8_t choice, FuzzPort& port, const Bytes& memory,
                                      NetworkEventQueue& events) {
    if (choice >= cFirstDiagnosticChoice)
        return fuzzdiag::MakeTask(static_cast<uint8_t>(choice - cFirstDiagnosticChoice), port, cHost,
                                  cDevice);
    static const unsigned char cKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (choice >= 0xE0)
        return MakeOptionTask(choice, port, events);
    // Parity picks the family and the remainder by 7 the task, independently: 0 to 223 holds 16
    // full rounds of the 14 combinations. Remainder 6 overrides the family with Gigle.
    const CKwelDevice::teType family = choice & 1 ? CKwelDevice::eTypePanther : CKwelDevice::eTypeThunder;
    const CKwelDevice device(cDevice, choice % 7 == 6 ? CKwelDevice::eTypeGigle : family,
                             CKwelDevice::eTopologyLocal);
    switch (choice % 7) {
    case 0:
    case 1:
        return std::make_shared<CReadParameterBlock>(port, cHost, device);
    case 2:
        return std::make_shared<CSetKey>(port, cHost, device, cKey, 5000);
    case 3:
        return std::make_shared<CSetDeviceName>(port, cHost, device, "Fuzzed name", true);
    case 4:
        return std::make_shared<CAddRemote>(port, cHost, device, "AAAA-BBBB-CCCC-DDDD", 5000);
    case 5:
        if (choice & 1)
            return std::make_shared<CSaveParameterBlock>(
                port, cHost, device, util::CSecureBytes(memory.begin(), memory.end()), true);
        return std::make_shared<CThunderModuleOperationRead>(port, cHost, cDevice, false, 0x7002, 0,
                                                             static_cast<unsigned>(memory.size()), 0, 1500);
    default:
        return std::make_shared<CSetDeviceName>(port, cHost, device, "Fuzzed name", false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cMaxInput)
        return 0;
    set_debug_file(nullptr);
    Input input(data, size);
    const uint8_t choice = input.Byte();
    const Bytes memory = input.Take(input.Word());
    FuzzPort port(input, memory);
    NetworkEventQueue events;
    // Declared after the port and the events it is given and before the scheduler, which gets a
    // bare pointer; destruction in reverse order then ends each user before what it uses.
    std::shared_ptr<IPacketTask> task = MakeTask(choice, port, memory, events);

    uint64_t now = 0;
    CPacketTaskScheduler<Counter> scheduler(Counter{&now});
    scheduler.AddTask(task.get());
    for (int pass = 0; pass < cMaxPasses && !task->Complete(); ++pass) {
        const unsigned long wait = scheduler.Drumbeat();
        bool woke = false;
        while (!port.pending.empty()) {
            // Copied before the pop, which destroys the queued element, as Frame only refers to
            // its bytes.
            const Bytes frame = port.pending.front();
            port.pending.pop_front();
            // The call has to stand left of ||: the other way round, the first frame that returned
            // true would keep the later ones from being delivered.
            woke = scheduler.PacketIndication(cHost, Frame(frame)) || woke;
        }
        // Time moves only when no delivered frame returned true, and then by the whole wait at
        // once, so long timeouts cost no real time.
        if (!woke)
            now += wait;
    }
    // Fetches the result of a read even if the passes ran out first; & 0 makes the return value 0
    // whatever the size.
    if (auto* read = dynamic_cast<CReadParameterBlock*>(task.get()))
        return static_cast<int>(read->GetParameterBlock().size() & 0);
    return 0;
}
