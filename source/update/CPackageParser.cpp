/*
 * Turns a stanza into one record at the end of the list, keeping all seven fields as text, the
 * size included, with no check of their content.
 */
#include "update/CPackageParser.h"

int CPackageParser::dataBlock(const Stanza& stanza) {
    CPackageInfo info;
    info.package = getEntryString(stanza, "Package");
    info.version = getEntryString(stanza, "Version");
    info.provides = getEntryString(stanza, "Provides");
    info.depends = getEntryString(stanza, "Depends");
    info.md5sum = getEntryString(stanza, "MD5sum");
    info.size = getEntryString(stanza, "Size");
    info.filename = getEntryString(stanza, "Filename");
    m_packages.push_back(std::move(info));
    return 0;
}
