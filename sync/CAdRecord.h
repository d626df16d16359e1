// One sponsor item of the ad index: an image or a text with an optional
// landing page on the web or in the ads folder. The ad manager fills it when
// it reads the index and hands it out read-only afterwards.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "model/CatalogueLink.h"

class CAdRecord : public SponsorRecord {
 public:
  static constexpr COLORREF kDefaultTextColor = 0x00FFFFFF;  // white
  static constexpr COLORREF kDefaultBgColor = 0x00000000;    // black

  CAdRecord() = default;
  ~CAdRecord() override = default;
  CAdRecord(const CAdRecord&) = delete;
  CAdRecord& operator=(const CAdRecord&) = delete;

  CeString GetFileName() const { return m_fileName; }
  CeString GetFilePath() const { return m_filePath; }
  CeString GetId() const { return m_id; }
  CeString GetType() const { return m_type; }
  CeString GetLandingUrl() const { return m_landingUrl; }
  CeString GetText() const { return m_text; }
  CeString GetLandingZip() const { return m_landingZip; }
  CeString GetGivenLandingUrl() const { return m_givenLandingUrl; }
  CeString GetLandingId() const { return m_landingId; }
  CeString GetLandingPage() const { return m_landingPage; }
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF GetBgColor() const { return m_bgColor; }
  int GetCategoryCount() const { return m_categories.GetSize(); }
  CeString GetCategoryAt(int i) const { return m_categories.GetAt(i); }

  // What the home page's sponsor row shows.
  CeString GetSponsorText() const override { return m_text; }
  CeString GetSponsorImagePath() const override { return GetImagePath(); }

  // An image item rather than a text item.
  bool HasImage() const { return !m_fileName.IsEmpty(); }
  // The picture to show: empty for a text item, whose file path names the
  // ads folder itself.
  CeString GetImagePath() const { return HasImage() ? m_filePath : CeString(); }
  bool IsWebLanding() const { return m_landingUrl.Find(u"http:") >= 0; }
  // The landing page comes from the package.
  bool IsLandingLocal() const { return m_givenLandingUrl.IsEmpty(); }

  void SetFileName(const CeString& text) { m_fileName = text; }
  void SetFilePath(const CeString& text) { m_filePath = text; }
  void SetId(const CeString& text) { m_id = text; }
  void SetType(const CeString& text) { m_type = text; }
  void SetText(const CeString& text) { m_text = text; }
  void SetLandingUrl(const CeString& text) { m_landingUrl = text; }
  void SetLandingZip(const CeString& text) { m_landingZip = text; }
  void SetGivenLandingUrl(const CeString& text) { m_givenLandingUrl = text; }
  void SetLandingId(const CeString& text) { m_landingId = text; }
  void SetLandingPage(const CeString& text) { m_landingPage = text; }
  void SetTextColor(COLORREF color) { m_textColor = color; }
  void SetBgColor(COLORREF color) { m_bgColor = color; }
  void AddCategory(const CeString& category) { m_categories.Add(category); }

  // The colour of a "RRGGBB" text; any other length gives fallback, and a
  // pair that is not hexadecimal reads as its valid leading digits.
  static COLORREF ParseColor(const CeString& text, COLORREF fallback);

 private:
  CeString m_fileName;
  CeString m_filePath;
  CeString m_id;
  CeString m_type;
  CeString m_landingUrl;
  CeString m_text;
  CeString m_landingZip;
  CeString m_givenLandingUrl;
  CeString m_landingId;
  CeString m_landingPage;
  COLORREF m_textColor = kDefaultTextColor;
  COLORREF m_bgColor = kDefaultBgColor;
  SimpleArray<CeString> m_categories;
};
