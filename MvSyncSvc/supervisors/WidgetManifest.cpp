/*
 * Turns a widget's manifest into a list of files to fetch and keeps out targets that point outside
 * the widget folder. ParseWidgetManifest appends to the caller's list and passes each target
 * through IsWidgetRelativePath first; both structural errors are thrown before anything is
 * appended.
 */
#include "MvSyncSvc/supervisors/WidgetManifest.h"

#include <tinyxml.h>

#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"

void ParseWidgetManifest(const char* text, std::vector<FileEntry>& entries) {
  Scoper scope("ParseWidgetManifest()");
  TiXmlDocument document;
  document.Parse(text == nullptr ? "" : text);
  if (document.Error()) throw MVException(MVERR_XML_PARSE, 0);
  TiXmlElement* widget = document.FirstChildElement("widget");
  TiXmlElement* files = widget != nullptr ? widget->FirstChildElement("files") : nullptr;
  if (files == nullptr) throw MVException(MVERR_XML_MISSING_ELEMENT, 0);
  for (TiXmlElement* file = files->FirstChildElement("file"); file != nullptr;
       file = file->NextSiblingElement("file")) {
    // Tests for the elements, not their text: an empty "source" is still accepted as an empty
    // string, while an empty "target" is refused below and logged.
    if (file->FirstChildElement("source") == nullptr ||
        file->FirstChildElement("target") == nullptr) {
      continue;
    }
    const char* source = GetChildText(file, "source");
    const char* target = GetChildText(file, "target");
    const std::string targetText = target != nullptr ? target : "";
    if (!IsWidgetRelativePath(targetText)) {
      std::u16string wide, line;
      NarrowToWide(wide, targetText.c_str());
      TraceLog::Log(FormatString(line, u"Sync--> ParseWidgetManifest() refusing the target '%s'",
                                 wide.c_str()),
                    1);
      continue;
    }
    entries.emplace_back(source != nullptr ? source : "", targetText, std::string());
  }
}

// Checks the path part by part. "img\a/b.png" yields "img", "a" and "b.png" and passes; "a/../b"
// fails at its second part, and "a/" fails because the part after the last separator is empty.
bool IsWidgetRelativePath(const std::string& path) {
  if (path.empty() || path.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find_first_of("\\/", start);
    const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}
