/*
 * Fills the marked places of a page and prints the page back to text. Update parses the page,
 * lists the divs below body before changing any, and treats each by its mirevoReplacer value:
 * dates become a relative age, ad places get a block from GetNextAddBlock. Replacing content
 * deletes nodes that may still be in the list, so their addresses are collected in a set and
 * skipped. The header ad is remembered in the object, because a duplicate footer shows it again
 * and so needs a header placed before it.
 */
#include "sync/CAdUpdate.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/XmlUtils.h"
#include "sync/CAdManager.h"

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The low 8 bits of each unit.
std::string LowBytes(const CeString& text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

// Values from the ad index go into the block as text, never as markup.
std::u16string Escaped(const WCHAR* text) {
  std::u16string out;
  for (const WCHAR* p = text; *p != 0; ++p) {
    // A quote would end the href or src value early, and a bare "&" or "<" could make the block
    // unparsable in Update. "a&b" becomes "a&amp;b". An apostrophe needs no escape, since the
    // values stand in double quotes.
    switch (*p) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      default:
        out.push_back(*p);
    }
  }
  return out;
}

// Every div in the subtree of node: nodes about to be deleted, which the
// walk over the page's divs must not visit afterwards.
void MarkRemoved(TiXmlNode* node, std::set<TiXmlNode*>& removed) {
  std::vector<TiXmlNode*> divs;
  FindAllNodesTopDownLR("div", node, divs);
  removed.insert(divs.begin(), divs.end());
}

void ReplaceFirstChildWithText(TiXmlElement* div, const std::string& text,
                               std::set<TiXmlNode*>& removed) {
  if (TiXmlNode* first = div->FirstChild()) {
    // Has to come before RemoveChild, which deletes the node and its subtree.
    MarkRemoved(first, removed);
    div->RemoveChild(first);
  }
  TiXmlText node(text.c_str());
  // Inserts a copy, so the local node may go. The text becomes the last child: in a div with
  // several children only the first is lost and the text follows the rest.
  div->InsertEndChild(node);
}

ULONGLONG UtcNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME file;
  SystemTimeToFileTime(&now, &file);
  return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// Reads decimal digits up to stop or the end; p is left on the stop (or end).
int ReadNumber(const char*& p, char stop) {
  int value = 0;
  while (*p != 0 && *p != stop) {
    if (*p >= '0' && *p <= '9') value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

// Skips count characters; false when the text ends first.
bool Skip(const char*& p, int count) {
  for (int i = 0; i < count; ++i) {
    if (*p == 0) return false;
    ++p;
  }
  return true;
}

}  // namespace

CAdUpdate::CAdUpdate(const CeString& title)
    : m_title(title.IsEmpty() ? CeString(kNoTitle) : title) {}

// Keeps copies for the getters. The landing address is the one given in the index, so it is empty
// for a page that comes from the package.
void CAdUpdate::Record(const CAdRecord& ad) {
  m_adId = LowBytes(ad.GetId());
  m_landingId = LowBytes(ad.GetLandingId());
  m_landingUrl = LowBytes(ad.GetGivenLandingUrl());
  m_landingPage = LowBytes(ad.GetLandingPage());
}

char* CAdUpdate::GetNextAddBlock(const char* classText) {
  Scoper scope("CAdUpdate::GetNextAddBlock()");
  const bool header = std::strcmp(classText, kHeaderClass) == 0;
  const bool footer = std::strcmp(classText, kFooterClass) == 0;
  const bool duplicate = std::strcmp(classText, kFooterDupeClass) == 0;

  const CAdRecord* ad = nullptr;
  if (duplicate) {
    // Shows the last header ad again without moving the rotation on. Without an earlier header
    // this is null and no block is made.
    ad = m_lastHeaderAd;
  } else {
    ad = CAdManager::GetInstance()->GetNextAd(CeString(header ? u"header" : u"footer"), m_category,
                                              true);
  }
  if (ad == nullptr) return nullptr;
  Record(*ad);
  if (header) m_lastHeaderAd = ad;
  if (footer) m_lastFooterAd = ad;

  WCHAR* attribute = NarrowToWide(classText);
  if (attribute == nullptr) return nullptr;
  const CeString landing = ad->GetLandingUrl();
  std::u16string linkStart;
  std::u16string linkEnd;
  // Without a landing address both link parts stay empty, and the image or text stands in the
  // block unlinked.
  if (!landing.IsEmpty()) {
    FormatString(linkStart, u"<a href=\"%s\">", Escaped(landing).c_str());
    linkEnd = u"</a>";
  }
  std::u16string markup;
  if (ad->HasImage()) {
    FormatString(markup, u"<div %s>%s<img src=\"%s\"/>%s</div>", attribute, linkStart.c_str(),
                 Escaped(ad->GetFilePath()).c_str(), linkEnd.c_str());
  } else {
    FormatString(markup, u"<div %s><center>%s%s%s</center></div>", attribute, linkStart.c_str(),
                 Escaped(ad->GetText()).c_str(), linkEnd.c_str());
  }
  std::free(attribute);
  return WideToNarrow(markup.c_str());
}

const char* CAdUpdate::Update(std::string& out, const char* page, const CeString& category) {
  Scoper scope("CAdUpdate::Update()");
  m_category = category;
  TiXmlDocument document;
  document.Parse(page);
  if (document.Error()) throw MVException(MVERR_XML_PARSE, 0);

  TiXmlElement* html = document.FirstChildElement("html");
  TiXmlElement* body = html != nullptr ? html->FirstChildElement("body") : nullptr;
  if (body == nullptr) {
    out = page;
    return out.c_str();
  }

  std::vector<TiXmlNode*> divs;
  FindAllNodesTopDownLR("div", body, divs);
  std::set<TiXmlNode*> removed;
  // The list runs from outer to inner divs, so a div inside a replaced one comes up after it was
  // deleted. The set is asked by address before the node is touched. Divs brought in by a sponsor
  // block are not in the list and are not visited.
  for (TiXmlNode* node : divs) {
    if (removed.count(node) != 0) continue;
    TiXmlElement* div = node->ToElement();
    if (div == nullptr) continue;
    const char* kind = div->Attribute("mirevoReplacer");
    if (kind == nullptr) continue;
    const std::string replacer = kind;
    if (replacer == "update-date") {
      const char* high = div->Attribute("mirevoDate");
      const char* low = div->Attribute("mirevoDate2");
      if (high == nullptr || low == nullptr) continue;
      // Each half is cut to 32 bits before they are joined. A low half of "-1" becomes 0xFFFFFFFF;
      // without the cast its sign would fill the high half with ones.
      const ULONGLONG time =
          (static_cast<ULONGLONG>(static_cast<DWORD>(std::strtol(high, nullptr, 10))) << 32) |
          static_cast<DWORD>(std::strtol(low, nullptr, 10));
      std::string relative;
      ReplaceFirstChildWithText(
          div, "Last Synced " + std::string(CalculateRelativeDate(relative, time)), removed);
    } else if (replacer == "article-date") {
      const char* date = div->Attribute("mirevoDate");
      if (date == nullptr) continue;
      const ULONGLONG time = ParseDate(date);
      // A date that cannot be read leaves the div as the page had it.
      if (time == 0) continue;
      std::string relative;
      ReplaceFirstChildWithText(
          div, "Published " + std::string(CalculateRelativeDate(relative, time)), removed);
    } else if (replacer == "ad-header" || replacer == "ad-footer" || replacer == "ad-footer-dupe") {
      const char* classText = replacer == "ad-header"   ? kHeaderClass
                              : replacer == "ad-footer" ? kFooterClass
                                                        : kFooterDupeClass;
      char* markup = GetNextAddBlock(classText);
      if (markup == nullptr) continue;
      TiXmlDocument block;
      block.Parse(markup);
      std::free(markup);
      TiXmlNode* first = block.Error() ? nullptr : block.FirstChild();
      // Checked before the div is emptied, so a block that does not parse leaves the old content
      // in place.
      if (first == nullptr) continue;
      while (TiXmlNode* child = div->FirstChild()) {
        MarkRemoved(child, removed);
        div->RemoveChild(child);
      }
      // Inserts a copy, as block and its nodes end with this pass. The div keeps its
      // mirevoReplacer attribute, so the written page can be filled again later.
      div->InsertEndChild(*first);
    }
  }

  NodeToString(document.FirstChild(), out);
  // When something such as a doctype stands before html, that first node is printed and html is
  // added after it.
  if (document.FirstChild() != html) {
    std::string printed;
    NodeToString(html, printed);
    out += printed;
  }
  return out.c_str();
}

const char* CAdUpdate::CalculateRelativeDate(std::string& out, ULONGLONG time) {
  // Whole minutes, rounded down, as are the larger units below: 3000 minutes give 3000 / 1440 = 2
  // days. Each singular text covers the range up to two units, so the plural texts start at 2.
  const ULONGLONG minutes = (UtcNow() - time) / kTicksPerMinute;
  if (minutes < 2) {
    out = "1 minute ago.";
  } else if (minutes < 60) {
    FormatStringA(out, "%i minutes ago.", static_cast<int>(minutes));
  } else if (minutes < 120) {
    out = "1 hour ago.";
  } else if (minutes < 1440) {
    FormatStringA(out, "%i hours ago.", static_cast<int>(minutes / 60));
  } else if (minutes < 2880) {
    out = "1 day ago.";
  } else if (minutes < 10080) {
    FormatStringA(out, "%i days ago.", static_cast<int>(minutes / 1440));
  } else if (minutes < 20160) {
    out = "1 week ago.";
  } else {
    FormatStringA(out, "%i weeks ago.", static_cast<int>(minutes / 10080));
  }
  return out.c_str();
}

int CAdUpdate::GetMonthInt(const char* text) {
  for (int i = 0; i < 12; ++i) {
    // The match is exact, case included: "dec" and "December" both give 0, which ParseDate takes
    // as no date.
    if (std::strcmp(text, kMonths[i]) == 0) return i + 1;
  }
  return 0;
}

// Reads from left to right with p. In "Dec 31 @ 11:30 PM PST" p ends on the P of "PM", and four
// characters on is the S of "PST". The result is 11:30 plus 12 hours plus 8 hours: January 1,
// 07:30 UTC.
ULONGLONG CAdUpdate::ParseDate(const char* text) {
  if (text == nullptr) return 0;
  SYSTEMTIME now;
  GetSystemTime(&now);

  const char* p = text;
  std::string monthText;
  while (*p != 0 && *p != ' ') monthText.push_back(*p++);
  const int month = GetMonthInt(monthText.c_str());
  if (month == 0 || !Skip(p, 1)) return 0;
  const int day = ReadNumber(p, ' ');
  if (!Skip(p, 3)) return 0;  // " @ "
  const int hour = ReadNumber(p, ':');
  if (!Skip(p, 1)) return 0;
  const int minute = ReadNumber(p, ' ');
  if (!Skip(p, 1)) return 0;
  const char meridiem = *p;
  // The zone's second letter tells standard from daylight time.
  const char* zone = p;
  if (!Skip(zone, 4) || *zone == 0) return 0;

  SYSTEMTIME date = {};
  // The text has no year. A month later than the present one must belong to last year: "Dec" read
  // in January is last December.
  date.wYear = static_cast<WORD>(month > now.wMonth ? now.wYear - 1 : now.wYear);
  date.wMonth = static_cast<WORD>(month);
  date.wDay = static_cast<WORD>(day);
  date.wHour = static_cast<WORD>(hour);
  date.wMinute = static_cast<WORD>(minute);
  FILETIME file;
  // Also refuses values outside the calendar, such as day 0 or hour 25.
  if (!SystemTimeToFileTime(&date, &file)) return 0;
  ULONGLONG time = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  // Done in ticks rather than in wHour, so a sum past midnight carries into the next day. 12 PM
  // stays 12, and 12 AM becomes 0.
  if (meridiem == 'P' && hour != 12) time += 12 * kTicksPerHour;
  if (meridiem == 'A' && hour == 12) time -= 12 * kTicksPerHour;
  // Pacific time is 8 hours behind UTC in standard time and 7 in daylight time.
  time += (*zone == 'S' ? 8 : 7) * kTicksPerHour;
  return time;
}
