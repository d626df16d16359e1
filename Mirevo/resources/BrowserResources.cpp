// The soft-key menus of the browser and home windows and the About dialog's
// template and menu. The first item of a bar is its left soft key, the
// second its right one; a popup item opens its menu.
#include "Mirevo/resources/ResourceIds.h"
#include "ce/uiresources.h"

namespace {

using ce::res::Dialog;
using ce::res::DialogResource;
using ce::res::MenuItem;
using ce::res::MenuResource;
using ce::res::Registration;

// Has to stay above the menus: objects at namespace scope in one file are initialized in order of
// definition, and the menus below copy this one.
const MenuItem kSeparator{.flags = MF_SEPARATOR};

// The Sync submenu as the resources hold it; the windows rebuild it each
// time a menu opens.
MenuItem SyncMenu(const char16_t* allWidgets) {
  // Only the label of the third entry varies, "Sync All" in the browser and "All Widgets" in the
  // home window; the command is IDM_SYNC_ALL in both. The Sync item itself has no id because it
  // only opens the popup.
  return {.text = u"Sync",
          .popup = {{.text = u"This Widget", .id = IDM_SYNC_THIS_WIDGET},
                    {.text = u"This Category", .id = IDM_SYNC_THIS_CATEGORY},
                    {.text = allWidgets, .id = IDM_SYNC_ALL},
                    {.text = u"Account Data Only", .id = IDM_SYNC_ACCOUNT},
                    {.text = u"Sync Schedule", .id = ID_PREFS_ADV}}};
}

// Shared by both home window bars, so a change here shows in both.
const MenuItem kAccountMenu{
    .text = u"Account",
    .popup = {{.text = u"Edit Account", .id = ID_OPTIONS_EDITMYACCOUNT},
              {.text = u"Sign Out", .id = ID_OPTIONS_SIGNINTOANOTHERACCOUNT}}};
const MenuItem kVersionMenu{.text = u"Mirevo Version",
                            .popup = {{.text = u"Show Version", .id = IDM_SHOW_VERSION},
                                      {.text = u"Check for Updates", .id = IDM_CHECK_FOR_UPDATES}}};

// Menu ids are one space for the whole program, so a new bar needs a number that is free in
// ScreensResourceIds.h too. The command ids must stay below 50000, where the page entries added at
// run time begin.
const Registration kBrowserWidgetMenu = MenuResource(
    IDM_BROWSER_WIDGET, {{.text = u"Back", .id = IDM_BACK},
                         {.text = u"Menu",
                          .popup = {{.text = u"Main Page", .id = IDM_MAIN_PAGE},
                                    kSeparator,
                                    SyncMenu(u"Sync All"),
                                    {.text = u"Subscriptions", .id = IDM_SUBSCRIPTIONS}}}});

// The widget bar without Sync. Subscriptions is therefore at position 2 of the popup here but at 3
// in the widget bar, separators counted, so code has to find it by command id.
const Registration kBrowserAdMenu = MenuResource(
    IDM_BROWSER_AD, {{.text = u"Back", .id = IDM_BACK},
                     {.text = u"Menu",
                      .popup = {{.text = u"Main Page", .id = IDM_MAIN_PAGE},
                                kSeparator,
                                {.text = u"Subscriptions", .id = IDM_SUBSCRIPTIONS}}}});

// Counted from 0 with separators, Sync is at position 2, as in the browser's widget menu and the
// categories menu below.
const Registration kHomeWidgetsMenu =
    MenuResource(IDM_HOME_WIDGETS, {{.text = u"Back", .id = IDM_BACK},
                                    {.text = u"Menu",
                                     .popup = {{.text = u"Main Page", .id = IDM_MAIN_PAGE},
                                               kSeparator,
                                               SyncMenu(u"All Widgets"),
                                               {.text = u"Subscriptions", .id = IDM_SUBSCRIPTIONS},
                                               kSeparator,
                                               kAccountMenu,
                                               kVersionMenu,
                                               {.text = u"Exit Mirevo", .id = IDM_EXIT}}}});

// The blank first item holds the left soft key; without it Menu would become the first item and
// move to the left.
const Registration kHomeCategoriesMenu = MenuResource(
    IDM_HOME_CATEGORIES, {{.text = u" ", .id = IDM_BLANK},
                          {.text = u"Menu",
                           .popup = {{.text = u"Organize", .id = ID_SHOW_MASHUP},
                                     kSeparator,
                                     SyncMenu(u"All Widgets"),
                                     {.text = u"Subscriptions", .id = IDM_SUBSCRIPTIONS},
                                     kSeparator,
                                     kAccountMenu,
                                     kVersionMenu,
                                     {.text = u"Exit Mirevo", .id = IDM_EXIT}}}});

// With a single item the bar has a left soft key only.
const Registration kAboutMenu = MenuResource(IDM_ABOUT, {{.text = u"Done", .id = IDM_ABOUT_DONE}});

// DS_SETFONT says that the template carries a font, and sizes are in dialog units of that font: if
// its average character were 6 pixels wide, a width of 150 would come to 150 * 6 / 4 = 225 pixels.
// The template has no controls of its own.
const Registration kAboutDialog =
    DialogResource(IDD_ABOUT, Dialog{.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                     .cx = 150,
                                     .cy = 101,
                                     .caption = u"About Mirevo",
                                     .fontFace = u"System",
                                     .pointSize = 8});

}  // namespace
