/*
 * Defines a generation request without fields: its name is the whole order, so doSerialize leaves
 * the archive untouched.
 */
#include "messages/CSupportInfoGenerate.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSupportInfoGenerate::doSerialize(Archive& /*archive*/, unsigned int /*version*/) {}

VX_XML_MESSAGE_DEFINE(CSupportInfoGenerate, "SupportInfoGenerate")
