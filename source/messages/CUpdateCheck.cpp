/*
 * Defines an update check request without fields, so doSerialize leaves the archive untouched.
 */
#include "messages/CUpdateCheck.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CUpdateCheck::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CUpdateCheck, "UpdateCheck")
