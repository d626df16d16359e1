// Ids of the toolkit's own resources (ui/ToolkitResources.cpp) and the
// commands of their soft keys. Programs use the same ids in their menus.
#pragma once

#include "ce/types.h"

// Dialog templates.
constexpr UINT IDD_MESSAGE_BOX = 119;
constexpr UINT IDD_MESSAGE_DIALOG = 182;
constexpr int IDC_MESSAGE_SCROLLBAR = 1135;

// Soft-key menu bars.
constexpr UINT IDM_SYNC_DIALOG = 109;         // "Done", "Sync Now"
constexpr UINT IDM_OK = 120;                  // "OK"
constexpr UINT IDM_SYNC_CANCEL = 123;         // "Sync", "Cancel"
constexpr UINT IDM_ACCEPT_REJECT = 124;       // "Accept", "Reject"
constexpr UINT IDM_DONE_ACCOUNT = 131;        // "Done", Options: "Edit My Account", "Sign Out"
constexpr UINT IDM_SYNC_NOW_LATER = 183;      // "Sync Now", "Sync Later"
constexpr UINT IDM_WAIT_VIEW_SYNC = 189;      // "Wait", "View Sync"
constexpr UINT IDM_MY_ACCOUNT = 193;          // (blank), Options: "Sign In", "New Account", "Quit"
constexpr UINT IDM_OK_CANCEL = 194;           // "OK", "Cancel"
constexpr UINT IDM_YES_NO = 199;              // "Yes", "No"
constexpr UINT IDM_CONTINUE_EXIT = 200;       // "Continue", "Exit"
constexpr UINT IDM_CONTINUE_OPTIONS = 202;    // "Continue", Options: "Back", "Exit"
constexpr UINT IDM_SYNC_NOW_EXIT = 203;       // "Sync Now", "Exit"
constexpr UINT IDM_OK_DETAILS = 465;          // "OK", "Details"
constexpr UINT IDM_BACK_UNSUBSCRIBE = 40114;  // "Back", "Unsubscribe"

// Commands.
constexpr UINT CMD_SYNC_NOW_DIALOG = 1130;
constexpr UINT CMD_SYNC_DONE = 1131;
constexpr UINT CMD_BLANK_KEY = 40037;
constexpr UINT CMD_OK = 40050;
constexpr UINT CMD_SYNC = 40083;
constexpr UINT CMD_SYNC_LATER = 40089;
constexpr UINT CMD_SYNC_NOW = 40090;
constexpr UINT CMD_WAIT = 40097;
constexpr UINT CMD_CANCEL_DETAILS = 40099;  // "Cancel", and "Details" of the sync report
constexpr UINT CMD_VIEW_SYNC = 40100;
constexpr UINT CMD_SIGN_IN = 40107;
constexpr UINT CMD_NEW_ACCOUNT = 40112;
constexpr UINT CMD_UNSUBSCRIBE = 40113;
constexpr UINT CMD_BACK = 40116;
constexpr UINT CMD_REJECT = 40122;
constexpr UINT CMD_ACCEPT = 40124;
constexpr UINT CMD_EDIT_ACCOUNT = 40131;
constexpr UINT CMD_SIGN_OUT = 40132;
constexpr UINT CMD_OK_BUTTON = 40133;
constexpr UINT CMD_CANCEL_BUTTON = 40134;
constexpr UINT CMD_QUIT = 40135;
constexpr UINT CMD_YES_CONTINUE = 40139;
constexpr UINT CMD_NO_EXIT = 40141;
constexpr UINT CMD_OPTIONS_BACK = 40145;

// Pictures the toolkit draws by id.
constexpr WORD IDB_MESSAGE_PICTURE = 134;
constexpr WORD IDB_SYNC_FRAME_FIRST = 160;  // 160 to 163
constexpr WORD IDB_PROGRESS_TILE = 165;
constexpr WORD IDB_NAVBAR_BACKGROUND = 166;
constexpr WORD IDB_SECOND_FRAME_FIRST = 171;  // 171 to 173
constexpr WORD IDB_SYNC_HEADER = 197;         // not among the pictures: no header without an ad
constexpr WORD IDB_DIALOG_HEADER_ICON = 118;
constexpr WORD IDB_MAIN_HEADER_ICON = 132;
