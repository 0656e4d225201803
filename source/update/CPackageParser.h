#pragma once

#include "update/CGenericParser.h"
#include "update/CPackageInfo.h"

#include <list>

// The package list of a repository's Packages file, one record per stanza in file order.
class CPackageParser : public CGenericParser {
public:
    using PackageList = std::list<CPackageInfo>;

    PackageList& getPackageList() { return m_packages; }
    const PackageList& getPackageList() const { return m_packages; }
    void clear() { m_packages.clear(); }

protected:
    int dataBlock(const Stanza& stanza) override;

private:
    PackageList m_packages;
};
