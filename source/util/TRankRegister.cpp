#include "util/TRankRegister.h"

#include <atomic>

namespace util {

uint64_t NextRank() {
    // The one counter of the process: registers and tables that outlive each other share
    // one order.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

} // namespace util
