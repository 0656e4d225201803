/*
 * Reuses the decoded view until the block generation, the adapter family or the firmware differs.
 */
#include "network/CPibCacheEntry.h"

#include "tasks/CAlwaysFreshPibTask.h"

const CPibView& CPibCacheEntry::View(CKwelDevice::teType type, const std::string& firmware) {
    // Read before the block, so a generation change in between causes another decode on the next
    // call.
    const uint64_t generation = m_task->GetBlockGeneration();
    if (!m_decoded || generation != m_generation || type != m_type || firmware != m_firmware) {
        m_view = CPibView::Decode(type, firmware, m_task->GetParameterBlock());
        m_decoded = true;
        m_generation = generation;
        m_type = type;
        m_firmware = firmware;
    }
    return m_view;
}
