/*
 * Defines a cleanup request without fields: its name is the whole order, so doSerialize leaves the
 * archive untouched.
 */
#include "messages/CSupportInfoCleanup.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSupportInfoCleanup::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CSupportInfoCleanup, "SupportInfoCleanup")
