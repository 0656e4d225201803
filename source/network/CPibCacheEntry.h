#pragma once

#include "monitor/CKwelDevice.h"
#include "network/CPibView.h"

#include <cstdint>
#include <memory>
#include <string>

class CAlwaysFreshPibTask;

// One entry of the parameter-block cache: the task that keeps an adapter's block fresh,
// and the view of that block, decoded when it is first asked for after each change.
class CPibCacheEntry {
public:
    explicit CPibCacheEntry(std::shared_ptr<CAlwaysFreshPibTask> task) : m_task(std::move(task)) {}

    CAlwaysFreshPibTask& Task() const { return *m_task; }
    const std::shared_ptr<CAlwaysFreshPibTask>& TaskPtr() const { return m_task; }

    // The view of the current block for an adapter of that family and firmware.
    const CPibView& View(CKwelDevice::teType type, const std::string& firmware);

private:
    std::shared_ptr<CAlwaysFreshPibTask> m_task;
    bool m_decoded = false;
    uint64_t m_generation = 0;
    CKwelDevice::teType m_type = CKwelDevice::eTypeUnknown;
    std::string m_firmware;
    CPibView m_view;
};
