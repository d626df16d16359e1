/*
 * Reads texts out of a TinyXML tree, gathers its nodes by name, prints them and loads documents.
 * Loading runs in a fixed order: read the bytes, unify the line ends, bound the nesting, parse.
 * The const char* results and the collected node pointers belong to the tree, so they hold only
 * while their nodes live unchanged.
 */
#include "core/XmlUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ce/crtfile.h"
#include "ce/windows.h"
#include "core/Scoper.h"

namespace {

bool ValueIs(TiXmlNode* node, const char* name) { return std::strcmp(node->Value(), name) == 0; }

// Walks depth first, testing start before its children. A child without children is tested in
// place, which saves a recursion; the others are tested by their own call, so no node is added
// twice. Text and comment nodes have values too, so a text equal to name is collected as well.
void Collect(const char* name, TiXmlNode* start, std::vector<TiXmlNode*>& list) {
  if (ValueIs(start, name)) list.push_back(start);
  for (TiXmlNode* child = start->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->FirstChild() == nullptr) {
      if (ValueIs(child, name)) list.push_back(child);
    } else {
      Collect(name, child, list);
    }
  }
}

// The parser descends once per level of elements, so a document nested
// deeper than any real one would exhaust the stack.
constexpr size_t kMaxXmlDepth = 1000;

// The deepest element nesting of a text, counted closely enough to bound the
// parser's descent.
size_t NestingDepth(const std::string& text) {
  size_t depth = 0;
  size_t deepest = 0;
  // For "<a><b/><c></c></a>" depth goes 1, 2, 1, 0 and the result is 2, as "<b/>" opens nothing.
  // Comments and CDATA sections are jumped over so that tags inside them do not count.
  for (size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i);
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = text.find("]]>", i);
    } else if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '!')) {
      continue;
    } else if (i + 1 < text.size() && text[i + 1] == '/') {
      // A stray closing tag must not wrap the unsigned depth.
      if (depth > 0) --depth;
    } else {
      const size_t end = text.find('>', i);
      if (end == std::string::npos) break;
      if (text[end - 1] != '/') deepest = std::max(deepest, ++depth);
      i = end;
    }
    // An unterminated comment or CDATA section leaves npos, and npos + 1 is 0, so going on would
    // restart the scan from the beginning.
    if (i == std::string::npos) break;
  }
  return deepest;
}

}  // namespace

CeString GetChildElementText(TiXmlNode* node, const char* child) {
  CeString text;
  const char* value = node == nullptr ? nullptr : GetChildText(node, child);
  if (value != nullptr) text = value;
  return text;
}

CeString GetAttributeText(const TiXmlElement* element, const char* name, size_t maxChars) {
  const char* value = element->Attribute(name);
  const size_t length = value == nullptr ? 0 : std::min(std::strlen(value), maxChars);
  // A length of 0 would make the constructor measure the whole text.
  if (length == 0) return CeString();
  return CeString(value, static_cast<int>(length));
}

const char* GetElementText(TiXmlNode* node) {
  if (node == nullptr || node->ToElement() == nullptr) return nullptr;
  TiXmlNode* first = node->FirstChild();
  // Just the first child counts, so an element that opens with a comment has no text here.
  if (first == nullptr || first->ToText() == nullptr) return nullptr;
  return first->Value();
}

const char* GetChildText(TiXmlNode* node, const char* child) {
  if (node == nullptr || child == nullptr) return nullptr;
  return GetElementText(node->FirstChild(child));
}

void FindAllNodesTopDownLR(const char* name, TiXmlNode* start, std::vector<TiXmlNode*>& list) {
  Scoper scope("FindAllNodesTopDownLR()");
  CollectNodesByName(name, start, list);
}

void FindAllNodesTopDownLR(TiXmlNode* start, const char* name, std::vector<TiXmlNode*>& list) {
  FindAllNodesTopDownLR(name, start, list);
}

void CollectNodesByName(const char* name, TiXmlNode* start, std::vector<TiXmlNode*>& list) {
  if (name == nullptr || start == nullptr) return;
  Collect(name, start, list);
}

void CollectNodesByName(TiXmlNode* start, const char* name, std::vector<TiXmlNode*>& list) {
  CollectNodesByName(name, start, list);
}

void NodeToString(TiXmlNode* node, std::string& out) {
  out.clear();
  if (node == nullptr) return;
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  node->Accept(&printer);
  out = printer.CStr();
}

bool LoadXmlFile(TiXmlDocument& document, const WCHAR* path) {
  // Cleared first, so a failure before the parse leaves no nodes of an earlier document behind.
  document.Clear();
  if (path == nullptr) return false;
  std::vector<char> narrow(wcslen(path) * 2 + 1, 0);
  WideCharToMultiByte(CP_ACP, 0, path, -1, narrow.data(), static_cast<int>(narrow.size()), nullptr,
                      nullptr);
  FILE* file = ce_fopen(narrow.data(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char block[4096];
  size_t read = 0;
  while ((read = fread(block, 1, sizeof(block), file)) > 0) text.append(block, read);
  // fread returns 0 at the end and on an error alike; ferror, asked before fclose, tells them
  // apart.
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return false;
  // Line ends become "\n", as TinyXML's own file loader makes them.
  std::string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(text[i]);
    }
  }
  // Has to come before Parse, whose descent it bounds.
  if (NestingDepth(normalised) > kMaxXmlDepth) return false;
  document.Parse(normalised.c_str());
  return !document.Error();
}
