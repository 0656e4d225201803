#pragma once

#include <string>

// The request body of the statistics upload, built in memory, the boundaries of both
// uploads (the support mail's body is CSupportMailBody), and the file handling around them.
// The posts go through CHttpPost.

extern const char kStatisticsBoundary[];
extern const char kSupportBoundary[];

// One gzip member (header 1F 8B 08 00 00000000 00 FF) of the statistics document: the XML
// declaration and "<kwelstats>" root around the statistics file, with every line that
// holds only blanks and one rxtonemap or txtonemap element removed. A missing file
// gives the empty root.
std::string CompressStatisticsDocument(const std::string& statisticsFile);

// The multipart body of the statistics upload. The client id is the MD5 of the
// installation id text; `debugClient` prefixes the "client" value with "dbg_".
std::string BuildStatisticsUploadBody(const std::string& installationId, bool debugClient,
                                      const std::string& statisticsFile);

// Copies `current` over `previous` (replacing it) and truncates `current` to 0 bytes.
// Neither path is followed through a symbolic link; failures are ignored.
void RollOverFile(const std::string& current, const std::string& previous);

// The first word of a server answer (leading white space skipped), or "".
std::string FirstWord(const std::string& answer);
