// The screens behind the main windows' table.
#include "Mirevo/browser/ScreenDialogs.h"

#include "Mirevo/screens/COrganizeDlg.h"
#include "Mirevo/screens/CPrefsDlg.h"
#include "Mirevo/screens/CRegistrationDlg.h"
#include "Mirevo/screens/CSyncProgressDlg.h"
#include "Mirevo/screens/CSyncScheduleDlg.h"
#include "Mirevo/screens/CSystemUpdateDlg.h"
#include "Mirevo/screens/CTransportMethodView.h"
#include "Mirevo/screens/CWidgetItemsDlg.h"
#include "Mirevo/screens/SignInAgain.h"
#include "ui/CeModule.h"

// Fills every entry with a lambda that captures nothing, so no state passes from one call to the
// next. Most entries build their screen on the stack and run it modally, and whatever the caller
// needs has to be read from the screen before the lambda returns and destroys it.
void FillScreenDialogs(ScreenDialogs& dialogs) {
  dialogs.subscriptions = [](int mode, const CeString& category, HWND owner, HWND parent,
                             std::vector<CeString>& changed) {
    CPrefsDlg screen(mode, category, owner);
    screen.DoModal(parent);
    // Asked after the modal loop has ended, while the screen still exists; the widgets go out
    // through the caller's vector.
    return screen.GetChangedWidgets(changed);
  };
  dialogs.organize = [](HWND parent) {
    COrganizeDlg screen;
    screen.DoModal(parent);
    return screen.IsOrderChanged();
  };
  dialogs.registration = [](HWND parent) {
    CRegistrationDlg screen;
    // The modal result itself is the answer here, unlike the organize entry, which drops it and
    // asks the screen.
    return static_cast<int>(screen.DoModal(parent));
  };
  dialogs.syncSchedule = [](HWND parent) {
    CSyncScheduleDlg screen;
    screen.DoModal(parent);
  };
  dialogs.checkForUpdates = [](HWND parent) { CSystemUpdateDlg::CheckForUpdates(parent); };
  dialogs.syncProgress = [](HWND parent) {
    CSyncProgressDlg screen;
    screen.ShowDialog(parent);
  };
  dialogs.signInAgain = [](HWND parent) { return SignInAgain(parent); };
  dialogs.widgetItems = [](CStrandDef* widget, HWND parent) {
    CWidgetItemsDlg screen;
    return static_cast<int>(screen.DoModal(widget, false, parent, parent));
  };
  dialogs.sendToFriend = [](const SendToFriendRequest& request, HWND parent) {
    // The request is held by reference, so it has to stay alive until the chooser closes.
    CTransportMethodView chooser(request.caption, request.subject, request.emailBody,
                                 request.textMessageBody, request.attachmentPath, GetAppInstance());
    chooser.DoModal(parent, GetAppInstance());
  };
}
