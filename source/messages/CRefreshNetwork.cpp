/*
 * Defines a request without fields: its name says everything, so doSerialize leaves the archive
 * untouched.
 */
#include "messages/CRefreshNetwork.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CRefreshNetwork::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CRefreshNetwork, "RefreshNetwork")
