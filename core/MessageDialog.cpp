/*
 * Passes a message to the installed presenter function and returns its answer. With none
 * installed, the title and text go to the trace log at level 1 and the caller gets
 * kMessageDialogOk; the picture path, owner and menu bar are then unused.
 */
#include "core/MessageDialog.h"

#include <atomic>
#include <string>

#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

std::atomic<MessageDialogPresenter> g_presenter{nullptr};

const WCHAR* OrEmpty(const WCHAR* text) { return text == nullptr ? u"" : text; }

}  // namespace

void SetMessageDialogPresenter(MessageDialogPresenter presenter) { g_presenter = presenter; }

int ShowMessageDialog(const WCHAR* title, const WCHAR* text, const WCHAR* imagePath, HWND owner,
                      UINT menuBarId) {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread replaces the presenter in between.
  MessageDialogPresenter presenter = g_presenter.load();
  if (presenter != nullptr) {
    return presenter(OrEmpty(title), OrEmpty(text), OrEmpty(imagePath), owner, menuBarId);
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Message [%s]: %s", OrEmpty(title), OrEmpty(text)), 1);
  return kMessageDialogOk;
}
