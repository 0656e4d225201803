/*
 * Compares local devices by base part, remotes in list order, link rates and coordinator address;
 * a difference in one of them makes the devices unequal.
 */
#include "messages/CLocalDevice.h"

bool operator==(const CLocalDevice& a, const CLocalDevice& b) {
    return static_cast<const CDevice&>(a) == static_cast<const CDevice&>(b) && a.remotes == b.remotes &&
           a.dataRates == b.dataRates && a.ccoAddress == b.ccoAddress;
}
