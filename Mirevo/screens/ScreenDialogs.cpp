// The screens behind the main windows' table. An entry whose screen has not
// landed yet goes on as if the user had closed it at once.
#include "Mirevo/browser/ScreenDialogs.h"

#include "Mirevo/screens/CRegistrationDlg.h"
#include "Mirevo/screens/CSyncProgressDlg.h"
#include "Mirevo/screens/CSystemUpdateDlg.h"

void FillScreenDialogs(ScreenDialogs& dialogs) {
  dialogs.subscriptions = [](int, const CeString&, HWND, HWND, std::vector<CeString>& changed) {
    changed.clear();
    return false;
  };
  dialogs.organize = [](HWND) { return false; };
  dialogs.registration = [](HWND parent) {
    CRegistrationDlg dialog;
    return static_cast<int>(dialog.DoModal(parent));
  };
  dialogs.syncSchedule = [](HWND) {};
  dialogs.checkForUpdates = [](HWND parent) { CSystemUpdateDlg::CheckForUpdates(parent); };
  dialogs.syncProgress = [](HWND parent) {
    CSyncProgressDlg dialog;
    dialog.ShowDialog(parent);
  };
  dialogs.widgetItems = [](CStrandDef*, HWND) { return 0; };
  dialogs.sendToFriend = [](const SendToFriendRequest&, HWND) {};
}
