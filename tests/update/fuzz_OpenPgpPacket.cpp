/*
 * Hands the same input to two fresh CVerifyGPGSignature objects and checks no result, so a run
 * fails only by crashing or tripping a sanitizer.
 */
#include "update/CVerifyGPGSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

// The packet walk directly, and the same bytes as an armored signature.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer of a function-local static runs once, so stdout is redirected on the first
    // input and stays so.
    static CVerifyGPGSignature* const silence = [] {
        std::freopen("/dev/null", "w", stdout);
        return nullptr;
    }();
    (void)silence;
    {
        CVerifyGPGSignature check;
        check.readGPGContent(data, size);
    }
    {
        CVerifyGPGSignature check;
        std::istringstream signature("-----BEGIN PGP SIGNATURE-----\n\n" +
                                     std::string(reinterpret_cast<const char*>(data), size));
        std::istringstream text("Origin: x\n");
        check.execute(signature, text);
    }
    return 0;
}
