// Rewrites one widget page just before the browser shows it: the places the
// page marks with mirevoReplacer get sponsor blocks from the ad manager and
// relative date texts ("5 minutes ago."). The browser writes the returned
// text over the page file and keeps the ad data of the last block placed.
#pragma once

#include <string>

#include "ce/types.h"
#include "core/CeString.h"

class CAdRecord;

class CAdUpdate {
 public:
  static constexpr const char* kHeaderClass = "class=\"headerAd\"";
  static constexpr const char* kFooterClass = "class=\"footerAd\"";
  static constexpr const char* kFooterDupeClass = "class=\"footerAdDuplicateHeader\"";
  static constexpr const WCHAR* kNoTitle = u"no title";
  static constexpr ULONGLONG kTicksPerMinute = 600000000ULL;
  static constexpr ULONGLONG kTicksPerHour = 60 * kTicksPerMinute;

  explicit CAdUpdate(const CeString& title);

  // out becomes the page with its places filled; a page without html or body
  // comes back unchanged. MVException 57 when the page is not well-formed.
  const char* Update(std::string& out, const char* page, const CeString& category);

  const std::string& GetAdId() const { return m_adId; }
  const std::string& GetLandingId() const { return m_landingId; }
  const std::string& GetLandingUrl() const { return m_landingUrl; }
  const std::string& GetLandingPage() const { return m_landingPage; }
  CeString GetTitle() const { return m_title; }

  // The markup of the next sponsor block for a class attribute text, in a
  // block the caller frees with free(); null when no ad is at hand.
  char* GetNextAddBlock(const char* classText);

  static const char* CalculateRelativeDate(std::string& out, ULONGLONG time);
  // A date such as "Dec 31 @ 11:30 PM PST" as FILETIME ticks (UTC); 0 when
  // the text does not hold a whole date.
  static ULONGLONG ParseDate(const char* text);
  static int GetMonthInt(const char* text);

 private:
  void Record(const CAdRecord& ad);

  CeString m_category;
  CeString m_title;
  const CAdRecord* m_lastHeaderAd = nullptr;
  const CAdRecord* m_lastFooterAd = nullptr;
  std::string m_adId;
  std::string m_landingId;
  std::string m_landingUrl;
  std::string m_landingPage;
};
