/*
 * An empty message: the type name alone carries the request.
 */
#include "messages/CCrashTest.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CCrashTest::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CCrashTest, "CrashTest")
