/*
 * Writes one block of plain text per call: a dated header line, then each local adapter's entry
 * directly followed by those of its remote adapters, with both device texts filtered before they
 * reach the stream.
 */
#include "report/KwelHistory.h"

#include "mme/ManufacturingString.h"
#include "report/ReportText.h"

namespace KwelHistory {
namespace {

std::string WithoutControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The cast matters where plain char is signed: UTF-8 bytes from 0x80 up would be negative
        // there and count as controls.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += "\xEF\xBF\xBD"; // U+FFFD
        else
            out += c;
    }
    return out;
}

} // namespace

void WriteSupportHistoryEntry(std::ostream& out, const CKwelInternDevice& device) {
    const std::string mt = GetMftStrExtendedInfo(device.GetManufacturingString(), "MT", false);
    out << device.GetAddress().ToString(":") << ' ' << WithoutControls(mt) << ' '
        << WithoutControls(device.GetUserDeviceName()) << '\n';
}

void WriteSupportHistory(std::ostream& out, const std::list<CKwelLocalDevice>& localDevices,
                         std::time_t now) {
    out << "snapshot " << ReportText::HistoryTime(now) << '\n';
    for (const CKwelLocalDevice& local : localDevices) {
        WriteSupportHistoryEntry(out, local);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            WriteSupportHistoryEntry(out, remote);
    }
    out << std::flush;
}

} // namespace KwelHistory
