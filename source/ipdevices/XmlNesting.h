#pragma once

#include <cstddef>
#include <string>

// The deepest element nesting that the XML reader of the status objects (boost
// property_tree, which recurses per level) will be given.
constexpr int kMaxXmlNesting = 256;

// False when the document nests elements deeper than `maxDepth` (the root element is
// level 1; an empty element counts as a level like any other). The scan follows the
// grammar of property_tree's XML reader (comments, CDATA, processing instructions,
// DOCTYPE, quoted attribute values) so that it never counts fewer levels than that
// reader would enter; where the reader would stop at a syntax error the scan stops too.
bool XmlNestingWithin(const std::string& text, int maxDepth = kMaxXmlNesting);

enum class XmlScanResult { within, too_deep, too_many_nodes };

// The same scan, also counting the nodes the reader would create for elements,
// attributes and comments: more than `maxNodes` of them gives too_many_nodes.
XmlScanResult ScanXmlLimits(const std::string& text, int maxDepth, size_t maxNodes);
