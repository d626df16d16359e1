/*
 * Adapts the toolkit's dialog, the platform's message box and the shell's picture loading to plain
 * functions, and hands their addresses to the common library. Nothing here runs until the library
 * calls back through them.
 */
#include "ui/ToolkitServices.h"

#include "ce/aygshell.h"
#include "ce/windows.h"
#include "core/CrashReport.h"
#include "core/MessageDialog.h"
#include "ui/CImageLoader.h"
#include "ui/CMessageDlg.h"

namespace {

void ShowCrashBox(const WCHAR* text, const WCHAR* title) {
  // Without an owner window the box does not depend on any window of the program still working.
  MessageBoxW(nullptr, text, title, MB_TOPMOST);
}

int PresentMessageDialog(const WCHAR* title, const WCHAR* text, const WCHAR* imagePath, HWND owner,
                         UINT menuBarId) {
  CMessageDlg dialog;
  return dialog.DoModal(title, text, imagePath, owner, menuBarId);
}

HBITMAP LoadResourceImage(HINSTANCE instance, UINT id) { return SHLoadImageResource(instance, id); }

HBITMAP LoadFileImage(const WCHAR* path) { return SHLoadImageFile(path); }

BOOL DeleteGdiObject(HGDIOBJ object) { return DeleteObject(object); }

}  // namespace

void InstallToolkitServices() {
  SetMessageDialogPresenter(&PresentMessageDialog);
  SetCrashMessagePresenter(&ShowCrashBox);
  CImageLoader::SetImageFunctions({&LoadResourceImage, &LoadFileImage, &DeleteGdiObject});
}
