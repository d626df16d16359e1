/*
 * Loads a page into an XML tree, changes at most one div in memory and writes the printed tree
 * back over the page. The file on disk stays as it was until the replacement at the end.
 */
#include "MvSyncSvc/supervisors/InsertSyncTime.h"

#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

#include "MvSyncSvc/SyncSchedule.h"
#include "ce/windows.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/StateFile.h"

namespace {

constexpr const WCHAR* kStartPage = u"index.html";
constexpr const char* kReplacerAttribute = "mirevoReplacer";
constexpr const char* kUpdateDate = "update-date";

}  // namespace

bool InsertSyncTime(const WCHAR* folder) {
  Scoper scope("InsertSyncTime()");
  std::u16string page = folder == nullptr ? u"" : folder;
  JoinPath(page, kStartPage);

  TiXmlDocument document;
  if (!LoadXmlFile(document, page.c_str())) return false;
  TiXmlElement* html = document.FirstChildElement("html");
  if (html == nullptr || html->FirstChildElement("body") == nullptr) return false;

  std::vector<TiXmlNode*> divs;
  FindAllNodesTopDownLR("div", html->FirstChildElement("body"), divs);
  // Only the first matching div is stamped. A page without one is still printed and rewritten, and
  // the result is still true.
  for (TiXmlNode* node : divs) {
    TiXmlElement* div = node->ToElement();
    const char* replacer = div != nullptr ? div->Attribute(kReplacerAttribute) : nullptr;
    if (replacer == nullptr || std::strcmp(replacer, kUpdateDate) != 0) continue;
    // One reading of the clock feeds both attributes, so the halves fit together: a time of
    // 4294967301 is written as "1" and "5", in decimal.
    const uint64_t stamp = UtcFileTimeNow();
    div->SetAttribute("mirevoDate", std::to_string(static_cast<DWORD>(stamp >> 32)).c_str());
    div->SetAttribute("mirevoDate2", std::to_string(static_cast<DWORD>(stamp)).c_str());
    break;
  }

  // A page whose first node is the html element itself is printed once.
  std::string text;
  TiXmlNode* first = document.FirstChild();
  NodeToString(first, text);
  if (first != html) {
    std::string element;
    NodeToString(html, element);
    text += element;
  }
  if (!statefile::Replace(page.c_str(), text)) {
    std::u16string line;
    TraceLog::Log(
        FormatString(line, u"Sync--> InsertSyncTime() could not rewrite '%s'", page.c_str()), 1);
    return false;
  }
  return true;
}
