#pragma once

#include "messages/CDevice.h"

// A device reached through a local one.
class CRemoteDevice : public CDevice {};
