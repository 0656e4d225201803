/*
 * The message has no fields, so the serialiser is empty and the type name carries the whole
 * request.
 */
#include "messages/CAddRemoteAdapterCancel.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CAddRemoteAdapterCancel::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CAddRemoteAdapterCancel, "AddRemoteAdapterCancel")
