// The account, sync and settings screens that the main windows run over
// themselves. The windows reach them through this one table; each entry
// runs its screen modally and gives back what the window acts on. The
// screens fill the table (Mirevo/screens/ScreenDialogs.cpp); tests put
// their own entries in place.
#pragma once

#include <functional>
#include <vector>

#include "ce/windows.h"
#include "core/CeString.h"

class CStrandDef;

// What the send-to-a-friend chooser is given.
struct SendToFriendRequest {
  CeString caption;
  CeString subject;
  CeString emailBody;
  CeString textMessageBody;
  CeString attachmentPath;
};

struct ScreenDialogs {
  // The subscriptions screen, mode 0 for every category or 1 for the named
  // one, owned by owner and run over parent. changed receives the ids of
  // the widgets whose subscription changed; true when there is one.
  std::function<bool(int mode, const CeString& category, HWND owner, HWND parent,
                     std::vector<CeString>& changed)>
      subscriptions;
  // The home page organizer; true when the order changed.
  std::function<bool(HWND parent)> organize;
  // The account (registration) dialog: 1 kept, 2 cancelled.
  std::function<int(HWND parent)> registration;
  std::function<void(HWND parent)> syncSchedule;
  // The system update dialog in check mode.
  std::function<void(HWND parent)> checkForUpdates;
  // The sync progress dialog.
  std::function<void(HWND parent)> syncProgress;
  // The sign-in and login of a user whose stored account the server no
  // longer accepts; true when the login succeeded.
  std::function<bool(HWND parent)> signInAgain;
  // A widget's items and settings: 5 when the user unsubscribed, 6 when the
  // settings changed, anything else when nothing is to be done.
  std::function<int(CStrandDef* widget, HWND parent)> widgetItems;
  // The chooser of e-mail or text message for a page's permalink.
  std::function<void(const SendToFriendRequest& request, HWND parent)> sendToFriend;
};

// The program's table, filled by FillScreenDialogs at first use.
ScreenDialogs& Screens();
// Puts the screens' own entries into a table.
void FillScreenDialogs(ScreenDialogs& dialogs);

// Results of the widget items dialog the windows act on.
constexpr int kWidgetItemsUnsubscribed = 5;
constexpr int kWidgetItemsSettingsChanged = 6;
