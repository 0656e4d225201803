#pragma once

#include "packet/IPacketReceiver.h"

// A cooperative task of the packet engine. It never blocks: Drumbeat does the work that
// is due and returns the milliseconds until it wants the next beat (0: at once). While
// pending in a scheduler it is offered every received frame through its receiver; a
// receiver answering true asks for a beat at once.
class IPacketTask {
public:
    virtual IPacketReceiver& GetReceiver() = 0;
    virtual unsigned long Drumbeat() = 0;
    // Finished, successfully or not; stays true once true.
    virtual bool Complete() = 0;
    // The outcome; meaningful once Complete is true.
    virtual bool Successful() = 0;
    virtual ~IPacketTask() = default;
};
