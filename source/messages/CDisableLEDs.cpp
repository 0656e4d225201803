/*
 * Binds the LED request to its type name; CDeviceSwitchRequest serialises address and state.
 */
#include "messages/CDisableLEDs.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableLEDs, "DisableLEDs")
