#pragma once

#include <cstddef>

namespace platform {

// Where the service draws the line between small and large allocations.
constexpr std::size_t kLargeAllocation = 256 * 1024;

// Allocations of at least `bytes` get pages of their own that go back to the system when
// they are freed. The service holds parameter blocks of up to a megabyte each that come and
// go with their adapters and refreshes; without this the allocator raises its threshold
// after the first such free and keeps the freed megabytes in its heaps.
void MapLargeAllocations(std::size_t bytes = kLargeAllocation);

} // namespace platform
