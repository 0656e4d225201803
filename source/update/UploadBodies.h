#pragma once

#include <string>

struct evp_pkey_st;

// The request bodies of the statistics upload and the support mail, and the file
// handling around them. All built in memory; the posts go through CHttpPost.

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

// The support mail's plain text: from, body, destination and the ZIP file's bytes, each
// with its length. A ZIP file that cannot be read gives an empty attachment (size 0).
std::string BuildSupportMailPlainText(const std::string& from, const std::string& body,
                                      const std::string& destination, const std::string& zipFile);

// The multipart body of the support mail: the plain text encrypted to `key`
// (CEncryptDataWithKey). False, with `out` empty, when the encryption fails: such a
// mail must not be posted.
bool BuildSupportMailBody(const std::string& plainText, evp_pkey_st* key, std::string& out);

// Copies `current` over `previous` (replacing it) and truncates `current` to 0 bytes.
// Neither path is followed through a symbolic link; failures are ignored.
void RollOverFile(const std::string& current, const std::string& previous);

// The first word of a server answer (leading white space skipped), or "".
std::string FirstWord(const std::string& answer);
