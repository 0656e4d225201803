#pragma once

// Told by the monitor, on the monitor's thread, that published device values changed.
// Returning true stops the monitor. The monitor never deletes its observer.
class IKwelMonitorObserver {
public:
    virtual bool OnUpdate() = 0;

protected:
    ~IKwelMonitorObserver() = default;
};
