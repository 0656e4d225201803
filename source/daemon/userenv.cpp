// Entry of vorlixnetsvc-userenv, which the service runs as a user (never as root) to ask
// that user's systemd user manager over the user's own bus:
//
//     vorlixnetsvc-userenv BUS-ADDRESS LIMIT-MS
//
// It prints the graphical-session variables the manager holds, one "NAME=value" a line,
// and ends with 0; with 1 when the manager gave no answer within the limit, with 2 when
// called wrongly.
#include "platform/CUserManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUS-ADDRESS LIMIT-MS\n", platform::CUserManager::kHelperName);
        return 2;
    }
    char* end = nullptr;
    const long limit = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || limit <= 0 || limit > 60000) {
        std::fprintf(stderr, "%s: the limit is 1 to 60000 ms\n", platform::CUserManager::kHelperName);
        return 2;
    }
    const auto environment =
        platform::CUserManager::ReadEnvironment(argv[1], std::chrono::milliseconds(limit));
    if (!environment)
        return 1;
    for (const std::string& entry : platform::CUserManager::SessionVariables(*environment))
        std::printf("%s\n", entry.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
