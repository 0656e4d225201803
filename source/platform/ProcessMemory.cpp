#include "platform/ProcessMemory.h"

#include <climits>
#include <malloc.h>

namespace platform {

void MapLargeAllocations(std::size_t bytes) {
    // A fixed threshold also turns off the allocator's own adjustment of it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes < INT_MAX ? bytes : INT_MAX));
}

} // namespace platform
