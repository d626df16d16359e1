// The toolkit's own dialog templates and soft-key menus. Compiled into every
// program that links the toolkit (the pictures beside them come from
// ui/images), so that each program's module carries them.
#include "ce/commctrl.h"
#include "ce/uiresources.h"
#include "ui/ToolkitResourceIds.h"

namespace {

using ce::res::Control;
using ce::res::Dialog;
using ce::res::DialogResource;
using ce::res::MenuResource;
using ce::res::Registration;

// The shell makes both full screen when they start.
constexpr DWORD kFullScreenDialogStyle = WS_POPUP | WS_CAPTION | DS_SETFONT;

// This template has no controls, so whatever the dialog shows must be drawn or created at run
// time.
const Registration kMessageBox =
    DialogResource(IDD_MESSAGE_BOX, Dialog{.style = kFullScreenDialogStyle,
                                           .cx = 160,
                                           .cy = 200,
                                           .caption = u"Mirevo",
                                           .fontFace = u"Tahoma",
                                           .pointSize = 8});

// The scroll bar takes the right edge over the full height: x 152 plus width 8 gives the dialog's
// 160 units. A change of the template's size must be carried over to it.
const Registration kMessageDialog = DialogResource(
    IDD_MESSAGE_DIALOG, Dialog{.style = kFullScreenDialogStyle,
                               .cx = 160,
                               .cy = 200,
                               .caption = u"Mirevo",
                               .fontFace = u"Tahoma",
                               .pointSize = 8,
                               .controls = {Control{.className = u"SCROLLBAR",
                                                    .id = static_cast<WORD>(IDC_MESSAGE_SCROLLBAR),
                                                    .style = WS_CHILD | WS_VISIBLE | SBS_VERT,
                                                    .x = 152,
                                                    .y = 0,
                                                    .cx = 8,
                                                    .cy = 200}}});

// "Sync Now" has a command of its own here, different from the one in kSyncNowLaterMenu, so a
// handler for one does not hear the other.
const Registration kSyncDialogMenu = MenuResource(
    IDM_SYNC_DIALOG,
    {{.text = u"Done", .id = CMD_SYNC_DONE}, {.text = u"Sync Now", .id = CMD_SYNC_NOW_DIALOG}});
// CMD_OK is also sent by "Done" in kDoneAccountMenu and by "OK" in kOkDetailsMenu, so a handler
// cannot tell these keys apart by the command alone.
const Registration kOkMenu = MenuResource(IDM_OK, {{.text = u"OK", .id = CMD_OK}});
// "Cancel" sends the same command as "Details" in kOkDetailsMenu; its meaning depends on which
// menu is up.
const Registration kSyncCancelMenu = MenuResource(
    IDM_SYNC_CANCEL,
    {{.text = u"Sync", .id = CMD_SYNC}, {.text = u"Cancel", .id = CMD_CANCEL_DETAILS}});
const Registration kAcceptRejectMenu =
    MenuResource(IDM_ACCEPT_REJECT,
                 {{.text = u"Accept", .id = CMD_ACCEPT}, {.text = u"Reject", .id = CMD_REJECT}});
// "Options" has no command id: it opens its popup, and the commands come from the entries inside.
const Registration kDoneAccountMenu =
    MenuResource(IDM_DONE_ACCOUNT, {{.text = u"Done", .id = CMD_OK},
                                    {.text = u"Options",
                                     .popup = {{.text = u"Edit My Account", .id = CMD_EDIT_ACCOUNT},
                                               {.text = u"Sign Out", .id = CMD_SIGN_OUT}}}});
const Registration kSyncNowLaterMenu = MenuResource(
    IDM_SYNC_NOW_LATER,
    {{.text = u"Sync Now", .id = CMD_SYNC_NOW}, {.text = u"Sync Later", .id = CMD_SYNC_LATER}});
const Registration kWaitViewSyncMenu =
    MenuResource(IDM_WAIT_VIEW_SYNC,
                 {{.text = u"Wait", .id = CMD_WAIT}, {.text = u"View Sync", .id = CMD_VIEW_SYNC}});
// The empty first entry holds the first key's place, so that "Options" stays on the second.
const Registration kMyAccountMenu =
    MenuResource(IDM_MY_ACCOUNT, {{.text = u"", .id = CMD_BLANK_KEY},
                                  {.text = u"Options",
                                   .popup = {{.text = u"Sign In", .id = CMD_SIGN_IN},
                                             {.text = u"New Account", .id = CMD_NEW_ACCOUNT},
                                             {.text = u"Quit", .id = CMD_QUIT}}}});
// This pair has its own two commands; code that waits for CMD_OK does not hear this "OK".
const Registration kOkCancelMenu = MenuResource(
    IDM_OK_CANCEL,
    {{.text = u"OK", .id = CMD_OK_BUTTON}, {.text = u"Cancel", .id = CMD_CANCEL_BUTTON}});
// The next three menus reuse this pair of commands, so one handler can serve a question whether
// its keys read Yes and No or Continue and Exit.
const Registration kYesNoMenu = MenuResource(
    IDM_YES_NO, {{.text = u"Yes", .id = CMD_YES_CONTINUE}, {.text = u"No", .id = CMD_NO_EXIT}});
const Registration kContinueExitMenu = MenuResource(
    IDM_CONTINUE_EXIT,
    {{.text = u"Continue", .id = CMD_YES_CONTINUE}, {.text = u"Exit", .id = CMD_NO_EXIT}});
const Registration kContinueOptionsMenu = MenuResource(
    IDM_CONTINUE_OPTIONS,
    {{.text = u"Continue", .id = CMD_YES_CONTINUE},
     {.text = u"Options",
      .popup = {{.text = u"Back", .id = CMD_OPTIONS_BACK}, {.text = u"Exit", .id = CMD_NO_EXIT}}}});
// "Sync Now" here is the affirmative answer, CMD_YES_CONTINUE, and neither of the two sync
// commands used above.
const Registration kSyncNowExitMenu = MenuResource(
    IDM_SYNC_NOW_EXIT,
    {{.text = u"Sync Now", .id = CMD_YES_CONTINUE}, {.text = u"Exit", .id = CMD_NO_EXIT}});
const Registration kOkDetailsMenu =
    MenuResource(IDM_OK_DETAILS,
                 {{.text = u"OK", .id = CMD_OK}, {.text = u"Details", .id = CMD_CANCEL_DETAILS}});
// The id 40114 fits an unsigned 16-bit WORD but not a signed one, where it would turn negative.
const Registration kBackUnsubscribeMenu = MenuResource(
    static_cast<WORD>(IDM_BACK_UNSUBSCRIBE),
    {{.text = u"Back", .id = CMD_BACK}, {.text = u"Unsubscribe", .id = CMD_UNSUBSCRIBE}});

}  // namespace
