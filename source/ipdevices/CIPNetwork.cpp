/*
 * Two addresses within one subnet stay distinct, because neither operator masks them; equality
 * holds exactly when neither orders first.
 */
#include "ipdevices/CIPNetwork.h"

bool operator<(const CIPNetwork& a, const CIPNetwork& b) {
    if (a.Address() == b.Address())
        return a.Netmask() < b.Netmask();
    return a.Address() < b.Address();
}

bool operator==(const CIPNetwork& a, const CIPNetwork& b) {
    return a.Address() == b.Address() && a.Netmask() == b.Netmask();
}
