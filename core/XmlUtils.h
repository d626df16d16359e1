// Helpers over TinyXML's nodes: element texts, collecting nodes by name,
// printing a node back to text, and loading a document from a device file.
// Node values are 8-bit text as TinyXML keeps them. Nothing here raises.
#pragma once

#include <string>
#include <vector>

#include <tinyxml.h>

#include "ce/types.h"
#include "core/CeString.h"

// The text of node's first child named child when that child is an element
// and its first child is text; empty otherwise. Widened byte by byte.
CeString GetChildElementText(TiXmlNode* node, const char* child);
// The value of element's attribute name widened byte by byte, cut to
// maxChars characters; empty when the attribute is missing.
CeString GetAttributeText(const TiXmlElement* element, const char* name,
                          size_t maxChars = static_cast<size_t>(-1));
// The value of node's first child when node is an element and that child is
// a text node; null otherwise.
const char* GetElementText(TiXmlNode* node);
// GetElementText of node's first child named child; null without one.
const char* GetChildText(TiXmlNode* node, const char* child);

// Appends start and every node below it whose value equals name, in document
// order (a node before its descendants, siblings left to right).
void FindAllNodesTopDownLR(const char* name, TiXmlNode* start, std::vector<TiXmlNode*>& list);
void FindAllNodesTopDownLR(TiXmlNode* start, const char* name, std::vector<TiXmlNode*>& list);
void CollectNodesByName(const char* name, TiXmlNode* start, std::vector<TiXmlNode*>& list);
void CollectNodesByName(TiXmlNode* start, const char* name, std::vector<TiXmlNode*>& list);

// The node and its subtree printed with a four-blank indent and "\n" line
// ends.
void NodeToString(TiXmlNode* node, std::string& out);

// Loads and parses a document from a device path. False when the file cannot
// be read or does not parse (the document then holds the parse error).
bool LoadXmlFile(TiXmlDocument& document, const WCHAR* path);
