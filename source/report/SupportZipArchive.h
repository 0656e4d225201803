#pragma once

#include "packet/CMACAddress.h"
#include "report/CSupportInfoGenerateParams.h"
#include "util/CSecureBytes.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

// The machine-readable half of a support document: one ZIP archive with the HTML page, the
// statistics and history data, the service's logs, the firmware-update logs and the dumps
// gathered from adapters and IP devices. Members are regular files, mode 0755, named only
// with [A-Za-z0-9._-] (no device label can place a member outside the archive's root).
//
// The archive never carries a secret: parameter blocks go in with their device access key
// and network key zeroed (and the network id derived from the network key replaced) and
// their checksums made good again (a block that is not recognised stays out), configuration
// backups and raw configuration-layer dumps of IP devices stay out, and the values of
// configuration-layer parameters whose name speaks of a password, key or secret are written
// as "***". A last member, "support-note.txt", lists what the archive holds, what was left
// out and what was not gathered.
namespace SupportZipArchive {

// What the support-document task gathered, beside the file names of its parameter record.
struct Data {
    std::time_t now = 0;
    // Every local adapter followed by its remote adapters, for the id mapping.
    std::vector<CMACAddress> adapters;
    // IP devices by powerline MAC: label -> content ("pib", "configlayer", "tebraconfig"
    // have a meaning; other labels are stored as they come).
    std::map<CMACAddress, std::map<std::string, std::string>> ipData;
    // Parameter-block reads that succeeded: a Thunder block or a Panther NVM chain.
    std::map<CMACAddress, util::CSecureBytes> parameterBlocks;
    // Configuration-layer reads that succeeded: parameter name -> value text.
    std::map<CMACAddress, std::map<std::string, std::string>> configLayers;
    // What was not gathered, each with its reason (for the note).
    std::vector<std::string> notGathered;
};

// Name of the last member.
extern const char* const kNoteMember;

// `text` with every character but [A-Za-z0-9._-] left out.
std::string MemberName(const std::string& text);

// A copy of a parameter block (Thunder) or NVM chain (Panther, two images, image 1 the
// block) with the device access key (bytes 18 to 33 of the block) and the network
// membership key (bytes 100 to 115) zeroed, the preferred network id derived from the
// network key (bytes 248 to 254) made that of the zero key, and the checksums recomputed
// (the block's own for Thunder, every image and header checksum of the chain for
// Panther); false, with `out` empty, for anything else.
bool WithoutKeys(const util::CSecureBytes& read, util::CSecureBytes& out);

// One line "name=value\n" per parameter in name order; a value whose name holds
// "PASSWORD", "KEY" or "SECRET" (in any case) is "***". Line breaks inside names and
// values become blanks, so every parameter keeps to its line.
std::string ConfigLayerText(const std::map<std::string, std::string>& parameters);

// Writes the archive at the parameter record's ZIP file name (mode 0600, never through a
// link); of each log file only the newest `logTail` bytes of the record go in. Throws
// std::runtime_error when the archive cannot be created, set up or closed; a member whose
// header is refused is left empty and the archive goes on.
void WriteZIPArchiveFile(const CSupportInfoGenerateParams& params, const Data& data);

} // namespace SupportZipArchive
