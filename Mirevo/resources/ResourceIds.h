// Ids of the main program's own resources: the soft-key menus, dialog
// templates and pictures of the browser and home windows and of the About
// dialog, and the commands of those menus. The toolkit's ids are in
// ui/ToolkitResourceIds.h and the screens' in the screens' own headers
// beside this one; the string table is the library's (core/ProductStrings).
//
// Ids live in separate spaces per resource type: menu 116 and dialog
// template 116 are two resources.
#pragma once

#include "ce/types.h"

// Soft-key menu bars.
constexpr UINT IDM_BROWSER_WIDGET = 108;   // "Back", Menu: Main Page, Sync, Subscriptions
constexpr UINT IDM_HOME_WIDGETS = 112;     // "Back", Menu: Main Page, Sync, ..., Exit
constexpr UINT IDM_HOME_CATEGORIES = 114;  // (blank), Menu: Organize, Sync, ..., Exit
constexpr UINT IDM_ABOUT = 116;            // "Done"
constexpr UINT IDM_BROWSER_AD = 191;       // "Back", Menu: Main Page, Subscriptions

// Dialog templates.
constexpr UINT IDD_ABOUT = 116;

// Pictures.
constexpr WORD IDB_LIVE_MARKER = 130;
constexpr WORD IDB_HEADER_ICON = 132;
constexpr WORD IDB_ABOUT_PICTURE = 134;  // the toolkit's message picture
constexpr WORD IDB_SELECTION_PATTERN = 164;

// Commands of the main windows' menus. Every command id of the program lies
// below 50000; page menus number their items from there.
constexpr UINT IDM_EXIT = 40004;
constexpr UINT IDM_MAIN_PAGE = 40005;
constexpr UINT IDM_SUBSCRIPTIONS = 40007;
constexpr UINT IDM_SYNC_ACCOUNT = 40028;
constexpr UINT IDM_SYNC_ALL = 40029;
constexpr UINT IDM_REGISTRATION = 40032;  // on no menu
constexpr UINT IDM_SYNC_THIS_WIDGET = 40034;
constexpr UINT IDM_BLANK = 40037;
constexpr UINT IDM_BACK = 40038;
constexpr UINT IDM_SYNC_ALL_QUIETLY = 40040;  // on no menu
constexpr UINT ID_PREFS_ADV = 40041;          // "Sync Schedule"
constexpr UINT IDM_CHECK_FOR_UPDATES = 40046;
constexpr UINT IDM_ABOUT_DONE = 40047;
constexpr UINT IDM_SHOW_VERSION = 40048;
constexpr UINT IDM_SYNC_THIS_CATEGORY = 40049;
constexpr UINT ID_BROWSER_WIDGET_SETTINGS = 40087;
constexpr UINT ID_VIEW_SYNC_DLG = 40096;
constexpr UINT ID_SHOW_MASHUP = 40105;
constexpr UINT ID_OPTIONS_EDITMYACCOUNT = 40109;
constexpr UINT ID_OPTIONS_SIGNINTOANOTHERACCOUNT = 40110;
constexpr UINT ID_BROWSER_SENDTOFRIEND = 40136;
// Posted by the home window to itself once it is on screen.
constexpr UINT IDM_HOME_LOADED = 1082;

// The first command id of a page's own menu items.
constexpr UINT IDM_PAGE_FIRST = 50000;
