// The error presentation's way to the toolkit's scrollable message dialog.
//
// The library never includes the window framework. A program with a user
// interface installs the presenter at start (the toolkit's CMessageDlg
// behind it); without one (the sync service, tests) the text is logged and
// the call answers as a dialog the user closed with its OK key would.
#pragma once

#include "ce/types.h"

// The soft-key bar with the single "OK".
constexpr UINT kMessageMenuBarOk = 120;
// The answers of the dialog.
constexpr int kMessageDialogOk = 1;
constexpr int kMessageDialogBack = 2;
constexpr int kMessageDialogBusy = -1;  // another message dialog is open

// title, text, picture path (empty: none), owner (null: the foreground
// window), menu bar; returns the dialog's answer.
using MessageDialogPresenter = int (*)(const WCHAR* title, const WCHAR* text,
                                       const WCHAR* imagePath, HWND owner, UINT menuBarId);

// Null removes the presenter.
void SetMessageDialogPresenter(MessageDialogPresenter presenter);
int ShowMessageDialog(const WCHAR* title, const WCHAR* text, const WCHAR* imagePath, HWND owner,
                      UINT menuBarId);
