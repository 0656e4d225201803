#pragma once

// XML form of the device model: the device's elements in a fixed order, a local device's
// remotes and data rates after them. The flag hasDeviceApi and the coordinator address
// stay out of the XML.

#include "messages/CDataRates.h"
#include "messages/CDevice.h"
#include "messages/CLocalDevice.h"
#include "messages/CRemoteDevice.h"
#include "messages/XmlArchive.h"

template <class Archive>
void serialize(Archive& archive, CDevice& device, const unsigned int version) {
    using XmlArchive::Field;
    Field(archive, "encrypted", device.encrypted);
    Field(archive, "incomplete", device.incomplete);
    Field(archive, "type", device.type);
    Field(archive, "name", device.name);
    Field(archive, "network", device.network);
    Field(archive, "version", device.version);
    Field(archive, "date", device.date);
    Field(archive, "product", device.product);
    Field(archive, "serialno", device.serialno);
    Field(archive, "classes", device.classes);
    Field(archive, "states", device.states);
    Field(archive, "actions", device.actions);
    serialize(archive, device.macAddress, version);
    serialize(archive, device.ipAddress, version);
}

template <class Archive>
void serialize(Archive& archive, CRemoteDevice& device, const unsigned int version) {
    serialize(archive, static_cast<CDevice&>(device), version);
}

template <class Archive>
void serialize(Archive& archive, CLocalDevice& device, const unsigned int version) {
    serialize(archive, static_cast<CDevice&>(device), version);
    XmlArchive::Field(archive, "remotes", device.remotes);
    XmlArchive::Field(archive, "dataRates", device.dataRates);
}

template <class Archive>
void serialize(Archive& archive, CDataRates& rates, const unsigned int /*version*/) {
    XmlArchive::Field(archive, "txRate", rates.txRate);
    XmlArchive::Field(archive, "rxRate", rates.rxRate);
}
