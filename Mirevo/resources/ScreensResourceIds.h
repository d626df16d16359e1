// Ids of the account, sync and settings screens' resources (their dialog
// templates, soft-key menus, pictures and controls) and of the commands of
// their menus. The toolkit's ids are in ui/ToolkitResourceIds.h and the
// browser's and home window's in ResourceIds.h beside this one; the string
// table is the library's (core/ProductStrings).
//
// Ids live in separate spaces per resource type: menu 110 and dialog
// template 110 are two resources.
#pragma once

#include "ce/types.h"

// ---- Dialog templates --------------------------------------------------
constexpr UINT IDD_SYNC_PROGRESS = 108;
constexpr UINT IDD_SCREEN_LIST = 110;  // subscriptions, organize, widget items
constexpr UINT IDD_SYNC_SCHEDULE = 111;
constexpr UINT IDD_SIGN_IN = 125;
constexpr UINT IDD_LOGIN_PROGRESS = 127;
constexpr UINT IDD_REGISTRATION = 129;
constexpr UINT IDD_SYSTEM_UPDATE = 181;
constexpr UINT IDD_WIDGET_DETAIL = 183;
constexpr UINT IDD_ITEM_EDITOR = 184;

// ---- Soft-key menu bars ------------------------------------------------
constexpr UINT IDM_PREFS_CATEGORIES = 103;  // "Done", Options: Sync Schedule, Organize
constexpr UINT IDM_SYNC_PROGRESS = 110;     // "Cancel", "Hide"
constexpr UINT IDM_SYNC_SCHEDULE = 115;     // "Done", "Cancel"
constexpr UINT IDM_SYSTEM_UPDATE = 122;     // (blank), "Cancel"
constexpr UINT IDM_SIGN_IN = 126;           // "Submit", "Cancel" (also the registration)
constexpr UINT IDM_LOGIN_PROGRESS = 128;    // (blank), "Cancel"
constexpr UINT IDM_SEND_TO_FRIEND = 132;    // "Select", "Cancel"
constexpr UINT IDM_PREFS_NOT_SUBSCRIBED = 159;
constexpr UINT IDM_ITEM_EDITOR = 178;       // "Done", "Cancel"
constexpr UINT IDM_WIDGET_ITEMS = 179;      // "Done", Options: Add, Edit, Delete, Move, Unsubscribe
constexpr UINT IDM_DETAIL_SUBSCRIBE = 180;  // "Subscribe", "Back"
constexpr UINT IDM_DETAIL_UNSUBSCRIBE = 182;  // "Back", "Unsubscribe"
constexpr UINT IDM_PREFS_SUBSCRIBED = 184;
constexpr UINT IDM_PREFS_WITH_SETTINGS = 185;
constexpr UINT IDM_ORGANIZE = 190;              // "Done", "Drag"
constexpr UINT IDM_WIDGET_ITEMS_MOVE = 201;     // "Drop (R)", "Cancel"
constexpr UINT IDM_SYNC_SCHEDULE_WIZARD = 464;  // "Done" only

// ---- Pictures ----------------------------------------------------------
constexpr WORD IDB_SPLASH_BACKGROUND = 113;
constexpr WORD IDB_SCREEN_HEADER_ICON = 118;  // the header strip's root icon in dialogs
constexpr WORD IDB_LIVE_BADGE = 130;          // the browser's live marker
constexpr WORD IDB_UPDATE_LOGO = 134;         // the toolkit's message picture
constexpr WORD IDB_UPDATE_BAR_TILE = 165;     // the toolkit's progress tile
constexpr WORD IDB_NOT_SUBSCRIBED = 167;
constexpr WORD IDB_ORGANIZE_UNUSED = 168;  // loaded with the organize list, never drawn
constexpr WORD IDB_ORGANIZE_ROW_ICON = 169;
constexpr WORD IDB_MOVE_SELECTION = 170;  // selection pattern in drag and move mode
constexpr WORD IDB_ROW_SELECTION = 183;   // selection pattern of the screens' lists
constexpr WORD IDB_SUBSCRIBED = 195;
constexpr WORD IDB_SUBSCRIBED_WITH_SETTINGS = 196;
constexpr WORD IDB_UPDATE_EXTRA = 197;  // loaded and freed by the update dialog
constexpr WORD IDB_ITEM_MARKER = 317;

// ---- Controls ----------------------------------------------------------
// Sign-in (125) and registration (129).
constexpr int IDC_EMAIL = 1143;
constexpr int IDC_SIGN_IN_PASSWORD = 1144;
constexpr int IDC_FORGOT_PASSWORD = 1146;
constexpr int IDC_SIGN_IN_HINT = 1149;
constexpr int IDC_REG_PASSWORD = 1151;
constexpr int IDC_REG_ZIP = 1152;
constexpr int IDC_REG_GENDER_SPIN = 1155;
constexpr int IDC_REG_DATA_PLAN_SPIN = 1156;
constexpr int IDC_REG_BIRTH_DATE = 1157;
constexpr int IDC_REG_GENDER = 1158;
constexpr int IDC_REG_DATA_PLAN = 1159;
// Login progress (127).
constexpr int IDC_LOGIN_BAR = 1147;
constexpr int IDC_LOGIN_STATUS = 1148;
// The header placeholder of the list screens (110), the detail (183) and
// the item editor (184); the detail's scroll bar.
constexpr int IDC_HEADER_PLACEHOLDER = 1137;
constexpr int IDC_DETAIL_SCROLLBAR = 1136;
// Sync schedule (111).
constexpr int IDC_FREQUENCY = 1134;
constexpr int IDC_START_TIME_FIRST = 1135;  // 1135 to 1138
constexpr int IDC_SCHEDULE_HEADER = 1140;
constexpr int IDC_SCHEDULE_LABEL = 1141;
constexpr int IDC_AT_LABEL_FIRST = 1142;  // 1142 to 1145

// ---- Commands ----------------------------------------------------------
constexpr UINT ID_SYNC_PROGRESS_CANCEL = 1130;
constexpr UINT ID_SYNC_PROGRESS_HIDE = 1131;
constexpr UINT ID_ITEM_EDITOR_DONE = 179;
constexpr UINT ID_ITEM_EDITOR_CANCEL = 180;
constexpr UINT ID_PREFS_DONE = 40033;
constexpr UINT ID_SCREEN_BLANK = 40037;
constexpr UINT ID_SYNC_SCHEDULE = 40041;
constexpr UINT ID_MANAGE_ALL_WIDGETS = 40050;
constexpr UINT ID_SUBSCRIBE = 40051;
constexpr UINT ID_ADD_ITEM = 40082;
constexpr UINT ID_EDIT_ITEM = 40083;
constexpr UINT ID_DELETE_ITEM = 40084;
constexpr UINT ID_ITEMS_UNSUBSCRIBE = 40085;
constexpr UINT ID_DETAIL_SUBSCRIBE = 40086;
constexpr UINT ID_DETAIL_UNSUBSCRIBE = 40088;
constexpr UINT ID_UNSUBSCRIBE = 40091;
constexpr UINT ID_EDIT_SETTINGS = 40092;
constexpr UINT ID_ORGANIZE_DRAG = 40101;
constexpr UINT ID_ORGANIZE_DONE = 40104;
constexpr UINT ID_ORGANIZE = 40105;
constexpr UINT ID_WIDGET_DETAIL = 40106;
constexpr UINT ID_SUBMIT = 40107;
constexpr UINT ID_CANCEL_SCREEN = 40126;
constexpr UINT ID_MOVE_ITEM = 40142;
constexpr UINT ID_DROP_ITEM = 40143;
constexpr UINT ID_CANCEL_MOVE = 40144;
