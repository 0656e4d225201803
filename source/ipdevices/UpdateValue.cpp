/*
 * Compares before assigning, so that a caller can tell a real change from a repeated value.
 */
#include "ipdevices/UpdateValue.h"

bool UpdateValue(uint32_t& destination, uint32_t source) {
    if (destination == source)
        return false;
    destination = source;
    return true;
}

bool UpdateValue(std::string& destination, const std::string& source) {
    if (destination == source)
        return false;
    destination = source;
    return true;
}
