/*
 * Writer bodies that append nothing; a concrete event must override both.
 */
#include "report/CDataCollectionEvent.h"

void CDataCollectionEvent::WriteCollectedData(std::ostream&, const std::string&, const std::string&) const {}

void CDataCollectionEvent::WriteSupportHistory(std::ostream&) const {}
