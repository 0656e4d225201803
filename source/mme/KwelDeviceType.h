#pragma once

#include <cstdint>

// The chip family of a powerline device. The device values of the monitor carry it
// (`CKwelDevice::teType`); the chip-family helpers of this folder take it.
struct KwelDeviceType {
    enum teType : int32_t {
        eTypeUnknown = 0,
        eTypeHomePlug10 = 1,
        eTypeTurbo = 2,
        eTypeThunder = 3,
        eTypePanther = 4,
        eTypeGigle = 5,
        eTypeSpirit = 6,
    };
};
