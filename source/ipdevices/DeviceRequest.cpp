/*
 * Turns a request's outcome into its status word; a value outside the enumeration also gives
 * "failed".
 */
#include "ipdevices/DeviceRequest.h"

const char* ResultWord(DeviceRequestResult result) {
    switch (result) {
    case DeviceRequestResult::ok:
        return "ok";
    case DeviceRequestResult::action_not_supported:
        return "action_not_supported";
    case DeviceRequestResult::failed:
        break;
    }
    return "failed";
}
