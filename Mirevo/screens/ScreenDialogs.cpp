// The screens behind the main windows' table. Until each screen lands its
// entry stays empty and the windows go on as if the user had closed it at
// once: CPrefsDlg (subscriptions), COrganizeDlg, CRegistrationDlg,
// CSyncScheduleDlg, CSystemUpdateDlg::CheckForUpdates, CSyncProgressDlg,
// CWidgetItemsDlg and CTransportMethodView.
#include "Mirevo/browser/ScreenDialogs.h"

void FillScreenDialogs(ScreenDialogs& dialogs) {
  dialogs.subscriptions = [](int, const CeString&, HWND, HWND, std::vector<CeString>& changed) {
    changed.clear();
    return false;
  };
  dialogs.organize = [](HWND) { return false; };
  dialogs.registration = [](HWND) { return 2; };
  dialogs.syncSchedule = [](HWND) {};
  dialogs.checkForUpdates = [](HWND) {};
  dialogs.syncProgress = [](HWND) {};
  dialogs.widgetItems = [](CStrandDef*, HWND) { return 0; };
  dialogs.sendToFriend = [](const SendToFriendRequest&, HWND) {};
}
