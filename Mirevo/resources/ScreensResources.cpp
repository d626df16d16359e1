// The dialog templates and soft-key menus of the account, sync and settings
// screens. The first item of a bar is its left soft key, the second its
// right one; a popup item opens its menu. The pictures are listed in
// ScreensImages.cmake.
#include "Mirevo/resources/ScreensResourceIds.h"
#include "ce/commctrl.h"
#include "ce/uiresources.h"

namespace {

using ce::res::Control;
using ce::res::Dialog;
using ce::res::DialogResource;
using ce::res::MenuItem;
using ce::res::MenuResource;
using ce::res::Registration;

// The shell makes every screen full screen when it starts.
constexpr DWORD kScreenStyle = WS_POPUP | WS_CAPTION | DS_SETFONT;
// Without SS_NOTIFY a static control lets clicks through and sends its parent no click
// notifications.
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;
// ES_AUTOHSCROLL lets the text run on past the visible width; without it typing stops at the edge
// of the box.
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// Leaves out WS_VISIBLE on purpose of use: a combo box that should show from the start adds the
// flag itself.
constexpr DWORD kComboStyle = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
// IDC_STATIC is -1, which becomes 65535 as a WORD. Controls that share this id cannot be told
// apart by it, so a label that code has to reach needs an id of its own.
constexpr WORD kNoId = static_cast<WORD>(IDC_STATIC);

// Must be defined before the menus that copy it, since initialization follows the order in the
// file.
const MenuItem kSeparator{.flags = MF_SEPARATOR};

// The designated initializers here and below have to follow the order in which Control declares
// its fields, or the code does not compile. The default height of 9 is what the registration form
// counts on when it places an edit 9 units under its label.
Control Label(const char16_t* text, short x, short y, short cx, short cy = 9, WORD id = kNoId,
              DWORD style = kLabelStyle) {
  return Control{.className = u"STATIC",
                 .text = text,
                 .id = id,
                 .style = style,
                 .x = x,
                 .y = y,
                 .cx = cx,
                 .cy = cy};
}

// Edits share one column, from 4 to 144 of the 150 units of a screen, so only the row is passed.
// The extra flags are added to the common style, as with ES_PASSWORD.
Control Edit(int id, short y, DWORD extra = 0) {
  return Control{.className = u"EDIT",
                 .id = static_cast<WORD>(id),
                 .style = kEditStyle | extra,
                 .x = 4,
                 .y = y,
                 .cx = 140,
                 .cy = 12};
}

// Position and text are not given and keep the defaults of Control. The width differs by screen:
// 133 in the list template, 148 in the item editor and the detail.
Control HeaderPlaceholder(int id, short cx) {
  return Control{.className = u"STATIC",
                 .id = static_cast<WORD>(id),
                 .style = WS_CHILD | WS_VISIBLE,
                 .cx = cx,
                 .cy = 10};
}

// A spin box: a one-line list box stepped by the up-down beside it.
void AddSpin(std::vector<Control>& controls, int listId, int spinId, short x, short y) {
  // The list box must come directly before its up-down: UDS_AUTOBUDDY takes the previous window in
  // z-order as the buddy, and dialog controls are created in template order. A control pushed
  // between the two would be stepped instead.
  controls.push_back(Control{.className = u"LISTBOX",
                             .id = static_cast<WORD>(listId),
                             .style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOTIFY,
                             .x = x,
                             .y = y,
                             .cx = 30,
                             .cy = 12});
  // Starts at the right edge of the list box: with x = 66 the list covers 66 to 96 and the up-down
  // 96 to 106. The sum is an int, so the cast is needed inside the braces, where narrowing is an
  // error.
  controls.push_back(Control{.className = UPDOWN_CLASSW,
                             .id = static_cast<WORD>(spinId),
                             .style = WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ALIGNRIGHT,
                             .x = static_cast<short>(x + 30),
                             .y = y,
                             .cx = 10,
                             .cy = 12});
}

// The default height suits the short forms; a form with controls further down passes its own. The
// controls are taken by value, so a caller can move its list in.
Dialog ScreenDialog(const char16_t* caption, std::vector<Control> controls = {}, short cy = 101) {
  return Dialog{.style = kScreenStyle,
                .cx = 150,
                .cy = cy,
                .caption = caption,
                .fontFace = u"System",
                .pointSize = 8,
                .controls = std::move(controls)};
}

// ---- Sign-in and login progress -----------------------------------------

// The passwords are typed into edits that show no text (ES_PASSWORD).
const Registration kSignIn = DialogResource(
    IDD_SIGN_IN,
    ScreenDialog(u"Sign In",
                 {Label(u"Email Address", 4, 6, 140), Edit(IDC_EMAIL, 16),
                  Label(u"Password", 4, 32, 140), Edit(IDC_SIGN_IN_PASSWORD, 42, ES_PASSWORD),
                  Control{.className = u"BUTTON",
                          .text = u"Forgot My Password",
                          .id = static_cast<WORD>(IDC_FORGOT_PASSWORD),
                          .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                          .x = 4,
                          .y = 60,
                          .cx = 140,
                          .cy = 12},
                  Label(u"(Enter Email and select Sign In)", 4, 76, 140, 9,
                        static_cast<WORD>(IDC_SIGN_IN_HINT))}));

// Both commands have their own ids, not IDOK and IDCANCEL, so the screen has to handle them
// itself; standard dialog handling of those two does not cover them.
const Registration kSignInMenu = MenuResource(
    IDM_SIGN_IN,
    {{.text = u"Submit", .id = ID_SUBMIT}, {.text = u"Cancel", .id = ID_CANCEL_SCREEN}});

// The bar runs from 7 to 143, leaving 7 units on each side. The status label starts empty and is
// 20 units high, room for two lines of text, which a left-aligned static wraps by itself.
const Registration kLoginProgress = DialogResource(
    IDD_LOGIN_PROGRESS,
    ScreenDialog(u"Progress", {Control{.className = PROGRESS_CLASSW,
                                       .id = static_cast<WORD>(IDC_LOGIN_BAR),
                                       .style = WS_CHILD | WS_VISIBLE,
                                       .x = 7,
                                       .y = 40,
                                       .cx = 136,
                                       .cy = 8},
                               Label(u"", 7, 54, 136, 20, static_cast<WORD>(IDC_LOGIN_STATUS))}));

// The blank left item keeps Cancel on the right soft key.
const Registration kLoginProgressMenu = MenuResource(
    IDM_LOGIN_PROGRESS,
    {{.text = u" ", .id = ID_SCREEN_BLANK}, {.text = u"Cancel", .id = ID_CANCEL_SCREEN}});

// ---- Registration ------------------------------------------------------

Dialog RegistrationDialog() {
  // The order of the list is also the tab order. Rows are 24 units apart, with each edit 9 below
  // its label: 28 and 37 for the password. The date picker ends at 66 + 78 = 144, in line with the
  // edits. With DTS_SHOWNONE the picker can report that no date is set, so code reading it has to
  // expect that.
  std::vector<Control> controls = {
      Label(u"Email:", 4, 4, 60),
      Edit(IDC_EMAIL, 13),
      Label(u"Password:", 4, 28, 60),
      Edit(IDC_REG_PASSWORD, 37, ES_PASSWORD),
      Label(u"Zipcode:", 4, 52, 60),
      Edit(IDC_REG_ZIP, 61),
      Label(u"Date Of Birth:", 4, 78, 60),
      // No date until the user gives one.
      Control{.className = DATETIMEPICK_CLASSW,
              .id = static_cast<WORD>(IDC_REG_BIRTH_DATE),
              .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE,
              .x = 66,
              .y = 76,
              .cx = 78,
              .cy = 12},
      Label(u"Gender:", 4, 94, 60),
      Label(u"Data Plan:", 4, 110, 60),
  };
  // The spin boxes are appended pair by pair so that each up-down finds its own list box. They sit
  // 2 units above their labels, 92 against 94, because a box is 12 high and a label only 9.
  AddSpin(controls, IDC_REG_GENDER, IDC_REG_GENDER_SPIN, 66, 92);
  AddSpin(controls, IDC_REG_DATA_PLAN, IDC_REG_DATA_PLAN_SPIN, 66, 108);
  // The last spin box ends at 108 + 12 = 120, below the default height of 101, hence 130.
  return ScreenDialog(u"Registration", std::move(controls), 130);
}

// The dialog is built while the program's static objects are initialized, so RegistrationDialog
// may only rely on constants and on objects already set up by then.
const Registration kRegistration = DialogResource(IDD_REGISTRATION, RegistrationDialog());

// ---- Subscriptions, organize and widget items --------------------------

const Registration kScreenList = DialogResource(
    IDD_SCREEN_LIST, ScreenDialog(u"Mirevo", {HeaderPlaceholder(IDC_HEADER_PLACEHOLDER, 133)}));

// These two commands have the same numbers, 40041 and 40105, as Sync Schedule and Organize in the
// browser and home window menus, though the constants there have other names.
const Registration kPrefsCategoriesMenu = MenuResource(
    IDM_PREFS_CATEGORIES, {{.text = u"Done", .id = ID_PREFS_DONE},
                           {.text = u"Options",
                            .popup = {{.text = u"Sync Schedule", .id = ID_SYNC_SCHEDULE},
                                      {.text = u"Organize", .id = ID_ORGANIZE}}}});

// One of three Options menus with the same Done and Manage all Widgets commands. The first popup
// entry is Subscribe here, Unsubscribe in the next and Edit Your Settings in the third, so a
// handler has to go by command id and not by position.
const Registration kPrefsNotSubscribedMenu =
    MenuResource(IDM_PREFS_NOT_SUBSCRIBED,
                 {{.text = u"Done", .id = ID_PREFS_DONE},
                  {.text = u"Options",
                   .popup = {{.text = u"Subscribe", .id = ID_SUBSCRIBE},
                             {.text = u"Widget Detail", .id = ID_WIDGET_DETAIL},
                             kSeparator,
                             {.text = u"Manage all Widgets", .id = ID_MANAGE_ALL_WIDGETS}}}});

// Unsubscribe has a separate id for each place that offers it: 40091 in these menus, 40085 in the
// widget items menu and 40088 in the detail.
const Registration kPrefsSubscribedMenu =
    MenuResource(IDM_PREFS_SUBSCRIBED,
                 {{.text = u"Done", .id = ID_PREFS_DONE},
                  {.text = u"Options",
                   .popup = {{.text = u"Unsubscribe", .id = ID_UNSUBSCRIBE},
                             kSeparator,
                             {.text = u"Manage all Widgets", .id = ID_MANAGE_ALL_WIDGETS}}}});

// The subscribed menu with Edit Your Settings put in front, which moves Unsubscribe to position 1.
const Registration kPrefsWithSettingsMenu =
    MenuResource(IDM_PREFS_WITH_SETTINGS,
                 {{.text = u"Done", .id = ID_PREFS_DONE},
                  {.text = u"Options",
                   .popup = {{.text = u"Edit Your Settings", .id = ID_EDIT_SETTINGS},
                             {.text = u"Unsubscribe", .id = ID_UNSUBSCRIBE},
                             kSeparator,
                             {.text = u"Manage all Widgets", .id = ID_MANAGE_ALL_WIDGETS}}}});

// Neither item has a popup, so each soft key sends its command at once. Done is ID_ORGANIZE_DONE
// here, not the ID_PREFS_DONE of the other lists.
const Registration kOrganizeMenu = MenuResource(
    IDM_ORGANIZE,
    {{.text = u"Done", .id = ID_ORGANIZE_DONE}, {.text = u"Drag", .id = ID_ORGANIZE_DRAG}});

// Shares ID_PREFS_DONE with the Options menus above, so a handler for that command can be reached
// from either kind of bar.
const Registration kWidgetItemsMenu = MenuResource(
    IDM_WIDGET_ITEMS, {{.text = u"Done", .id = ID_PREFS_DONE},
                       {.text = u"Options",
                        .popup = {{.text = u"Add New Item", .id = ID_ADD_ITEM},
                                  {.text = u"Edit This Item", .id = ID_EDIT_ITEM},
                                  {.text = u"Delete This Item", .id = ID_DELETE_ITEM},
                                  {.text = u"Move This Item (L)", .id = ID_MOVE_ITEM},
                                  {.text = u"Unsubscribe", .id = ID_ITEMS_UNSUBSCRIBE}}}});

// Cancel has its own id here, so that giving up a move can be told from ID_CANCEL_SCREEN, the
// cancel of a whole screen.
const Registration kWidgetItemsMoveMenu = MenuResource(
    IDM_WIDGET_ITEMS_MOVE,
    {{.text = u"Drop (R)", .id = ID_DROP_ITEM}, {.text = u"Cancel", .id = ID_CANCEL_MOVE}});

// The header is the only control in the template; whatever else the editor shows has to be created
// at run time.
const Registration kItemEditor =
    DialogResource(IDD_ITEM_EDITOR,
                   ScreenDialog(u"Widget Prefs", {HeaderPlaceholder(IDC_HEADER_PLACEHOLDER, 148)}));

// The commands are 179 and 180, numbers that are also menu resources (the widget items and the
// detail bar). They do not clash, because command ids and resource ids are looked up separately.
const Registration kItemEditorMenu =
    MenuResource(IDM_ITEM_EDITOR, {{.text = u"Done", .id = ID_ITEM_EDITOR_DONE},
                                   {.text = u"Cancel", .id = ID_ITEM_EDITOR_CANCEL}});

// ---- Widget detail -----------------------------------------------------

const Registration kWidgetDetail =
    DialogResource(IDD_WIDGET_DETAIL,
                   ScreenDialog(u"Mirevo", {HeaderPlaceholder(IDC_HEADER_PLACEHOLDER, 148),
                                            Control{.className = u"SCROLLBAR",
                                                    .id = static_cast<WORD>(IDC_DETAIL_SCROLLBAR),
                                                    .style = WS_CHILD | SBS_VERT,
                                                    .x = 142,
                                                    .y = 10,
                                                    .cx = 8,
                                                    .cy = 80}}));

// Back sends IDCANCEL, the command a dialog also gets for the Escape key, so both ways out can
// share one handler.
const Registration kDetailSubscribeMenu = MenuResource(
    IDM_DETAIL_SUBSCRIBE,
    {{.text = u"Subscribe", .id = ID_DETAIL_SUBSCRIBE}, {.text = u"Back", .id = IDCANCEL}});

// The sides are swapped against the bar above: Back is on the left here and on the right there.
// Only the command id tells which was pressed.
const Registration kDetailUnsubscribeMenu = MenuResource(
    IDM_DETAIL_UNSUBSCRIBE,
    {{.text = u"Back", .id = IDCANCEL}, {.text = u"Unsubscribe", .id = ID_DETAIL_UNSUBSCRIBE}});

// ---- Sync progress, schedule and system update -------------------------

const Registration kSyncProgress = DialogResource(IDD_SYNC_PROGRESS, ScreenDialog(u"Mirevo"));

// A menu command and a control notification both arrive as WM_COMMAND with the id in the low word,
// so 1130 and 1131 must stay clear of the control ids, which start at 1134.
const Registration kSyncProgressMenu =
    MenuResource(IDM_SYNC_PROGRESS, {{.text = u"Cancel", .id = ID_SYNC_PROGRESS_CANCEL},
                                     {.text = u"Hide", .id = ID_SYNC_PROGRESS_HIDE}});

Dialog SyncScheduleDialog() {
  std::vector<Control> controls;
  // For a drop-down combo box the height includes the opened list, so 45 is not the height of the
  // closed box. This is the only combo box here that is visible from the start.
  controls.push_back(Control{.className = u"COMBOBOX",
                             .id = static_cast<WORD>(IDC_FREQUENCY),
                             .style = kComboStyle | WS_VISIBLE,
                             .x = 40,
                             .y = 26,
                             .cx = 70,
                             .cy = 45});
  // One entry for each of the four start times; the loop count, the label arrays below and both id
  // ranges have to change along with it.
  const short timeRows[] = {42, 54, 66, 78};
  for (int i = 0; i < 4; ++i) {
    // The ids run from 1135 to 1138 and the boxes start hidden, so code has to show the ones it
    // needs. Some of these numbers are used in other dialogs too, which is fine as an id only has
    // to be unique within its own dialog.
    controls.push_back(Control{.className = u"COMBOBOX",
                               .id = static_cast<WORD>(IDC_START_TIME_FIRST + i),
                               .style = kComboStyle,
                               .x = 40,
                               .y = timeRows[i],
                               .cx = 70,
                               .cy = 45});
  }
  // Header and caption are empty in the template and have ids of their own so that code can reach
  // them to set the text.
  controls.push_back(Label(u"", 0, 0, 148, 10, static_cast<WORD>(IDC_SCHEDULE_HEADER)));
  controls.push_back(Label(u"", 4, 15, 142, 8, static_cast<WORD>(IDC_SCHEDULE_LABEL)));
  const short labelX[] = {16, 15, 15, 15};
  const short labelY[] = {43, 54, 66, 78};
  for (int i = 0; i < 4; ++i) {
    // Each label ends left of its combo box at 40: the first runs from 16 to 35. The style is
    // kLabelStyle without WS_VISIBLE, so a label starts hidden like its box, and label 1142 + i
    // belongs to combo box 1135 + i.
    controls.push_back(Label(u"At:", labelX[i], labelY[i], 19, 8,
                             static_cast<WORD>(IDC_AT_LABEL_FIRST + i), WS_CHILD | SS_NOTIFY));
  }
  return ScreenDialog(u"Sync Frequency", std::move(controls), 113);
}

const Registration kSyncSchedule = DialogResource(IDD_SYNC_SCHEDULE, SyncScheduleDialog());

// Uses the standard IDOK and IDCANCEL, so the Enter and Escape keys of a dialog lead to the same
// commands as the soft keys.
const Registration kSyncScheduleMenu = MenuResource(
    IDM_SYNC_SCHEDULE, {{.text = u"Done", .id = IDOK}, {.text = u"Cancel", .id = IDCANCEL}});

// The same IDOK as in the full bar, so one handler serves both; this bar offers no cancel command.
const Registration kSyncScheduleWizardMenu =
    MenuResource(IDM_SYNC_SCHEDULE_WIZARD, {{.text = u"Done", .id = IDOK}});

// An empty frame: the template brings no controls, so the dialog's code has to supply the content.
const Registration kSystemUpdate = DialogResource(IDD_SYSTEM_UPDATE, ScreenDialog(u"Mirevo"));

// Cancel reuses the command id of the sync progress bar, 1130, so a change to that constant
// affects both dialogs. The blank item again keeps Cancel on the right.
const Registration kSystemUpdateMenu = MenuResource(
    IDM_SYSTEM_UPDATE,
    {{.text = u" ", .id = ID_SCREEN_BLANK}, {.text = u"Cancel", .id = ID_SYNC_PROGRESS_CANCEL}});

// ---- Send to a friend --------------------------------------------------

const Registration kSendToFriendMenu = MenuResource(
    IDM_SEND_TO_FRIEND, {{.text = u"Select", .id = IDOK}, {.text = u"Cancel", .id = IDCANCEL}});

}  // namespace
