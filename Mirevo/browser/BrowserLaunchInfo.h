// The launch record of the widget browser: what the home window opens in
// it. The home window allocates it with malloc and hands it to the window
// manager with the browser's show; the browser only reads it.
#pragma once

#include "ce/types.h"

class CAdRecord;

constexpr DWORD MVBROWSER_LAUNCHTYPE_STRAND = 1;  // a widget
constexpr DWORD MVBROWSER_LAUNCHTYPE_AD = 2;      // an ad's landing page

struct BrowserLaunchInfo {
  DWORD launchType;
  // Ads: 1 when opened from the category list, 2 from a category's widgets;
  // widgets: 0.
  DWORD returnMode;
  CAdRecord* ad;
  // Widgets: "file://" + widgets folder + "\" + id + "\index.html".
  char startAddress[256];
  // Ads: the category name for the header strip, empty from the category list.
  WCHAR title[258];
};
