// The home window's widget list: the subscribed widgets of one category,
// sorted by name, in 50-pixel owner-drawn rows, with an optional ad row at
// the top and at the bottom and an optional row that opens the
// subscriptions screen.
//
// It also keeps the program's three ad slots: the header ad (first row),
// the footer ad (last row) and the sponsor ad of the category grid. The ad
// records stay valid while the ad manager lives, which keeps every record
// it ever handed out.
#pragma once

#include <string>
#include <vector>

#include "core/CeString.h"
#include "ui/QLVListCtrl.h"

class CAdRecord;
class CAppSettings;
class CFontCache;
class CImageLoader;
class CStrandDef;

class CStrandListCtrl : public QLVListCtrl {
 public:
  static constexpr SHORT kRowHeight = 50;
  // Pictures of the support folder's graphics folder: the subscriptions
  // row's, and the one of a widget without an icon of its own.
  static constexpr const WCHAR* kGraphicsFolder = u"graphics";
  static constexpr const WCHAR* kPreferencesIcon = u"gotoprefs.png";
  static constexpr const WCHAR* kDefaultIcon = u"categories\\default.png";
  static constexpr WORD kLiveMarkerImage = 130;
  static constexpr WORD kSelectionPatternImage = 164;
  static constexpr COLORREF kAdFrameColour = RGB(0, 255, 0);
  static constexpr int kAdFrameWidth = 4;

  // The program-wide ad slots.
  static CAdRecord*& HeaderAd();
  static CAdRecord*& FooterAd();
  static CAdRecord*& SponsorAd();

  // Empties the three ad slots.
  CStrandListCtrl();
  ~CStrandListCtrl() override;

  bool Create(HWND parent, HINSTANCE instance, const RECT& rect) override;
  void Move(const RECT& rect) override;
  void DrawItem(DRAWITEMSTRUCT* item) override { DrawRow(item); }
  SHORT MeasureItem(UINT itemId) override { return kRowHeight; }

  // Fills the list for a category: its subscribed widgets, the ads.
  void SwitchToSourceMode(const WCHAR* category);
  // Counts the rows and selects the first widget.
  void Load();
  void ResetSelectionToFirstStrand();
  // The widget at an index of the widget rows (the header ad row not
  // counted); null outside them.
  CStrandDef* GetWidgetAt(int index) const;
  // An icon file's picture, loaded once; a file that cannot be loaded gives
  // the default category picture, which *cached is false for (the caller
  // deletes it).
  HBITMAP GetBitmap(const CeString& path, bool* cached);
  void ClearBitmapCache();
  void DrawRow(DRAWITEMSTRUCT* item);

  bool IsHeaderAdRowOn() const { return m_headerAdRow; }
  bool IsFooterAdRowOn() const { return m_footerAdRow; }
  int GetPreferencesRow() const { return m_preferencesRow; }
  int GetFooterAdRow() const { return m_footerAdRowIndex; }
  const CeString& GetCategory() const { return m_category; }
  int GetWidgetCount() const { return static_cast<int>(m_sources.size()); }

 private:
  void ReadRowSettings();
  std::u16string GraphicsFolder() const;

  bool m_headerAdRow = false;
  bool m_footerAdRow = false;
  CFontCache* m_fontCache = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  std::vector<CStrandDef*> m_sources;
  CeString m_category;
  std::vector<HBITMAP> m_bitmaps;
  std::vector<CeString> m_bitmapPaths;
  int m_preferencesRow = -1;
  int m_footerAdRowIndex = -1;
  CAppSettings* m_settings = nullptr;
  HBITMAP m_headerAdImage = nullptr;
  HBITMAP m_liveMarker = nullptr;
  BITMAP m_liveMarkerInfo{};
  HBITMAP m_selectionPattern = nullptr;
  RECT m_ownRect{};
};
