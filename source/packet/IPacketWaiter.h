#pragma once

// Asked after every received frame: true when the owner has what it waited for and
// should run now.
class IPacketWaiter {
public:
    virtual bool WaitSatisfied() const = 0;

protected:
    ~IPacketWaiter() = default;
};
