/*
 * Reports a structured exception to the logging program, tells the user and ends the process.
 * ReportCrashAndExit runs the sequence: SendCrashReport sends the details and the scope stack, the
 * installed presenter shows the text, then ExitProcess is called. The presenter pointer is the
 * only shared state, and with none installed the message step does nothing.
 */
#include "core/CrashReport.h"

#include <atomic>

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/Scoper.h"

#ifndef MV_SUPPORT_EMAIL
#define MV_SUPPORT_EMAIL "support@mirevo.example"
#endif

namespace {

std::atomic<CrashMessagePresenter> g_presenter{nullptr};

void ShowCrashMessage(const WCHAR* text, const WCHAR* title) {
  // One load serves both the test and the call, so a change made by another thread in between
  // cannot lead to a call through null.
  CrashMessagePresenter presenter = g_presenter.load();
  if (presenter != nullptr) presenter(text, title);
}

}  // namespace

void SetCrashMessagePresenter(CrashMessagePresenter presenter) { g_presenter = presenter; }

std::u16string CrashMessageText() {
  std::u16string text =
      u"Congratulations! You found one of our nearly impossible to replicate bugs and we need "
      u"your help!\r\n\r\nMirevo will now shut down but please contact us at ";
  for (const char* c = MV_SUPPORT_EMAIL; *c != 0; ++c) text.push_back(static_cast<WCHAR>(*c));
  text +=
      u" and we'll be in touch with you right away.\r\n\r\nThanks for helping us make Mirevo "
      u"great!";
  return text;
}

void SendCrashReport(const char* head, const CrashDetails& details) {
  // _snprintf adds no terminator when the text is cut at 500 characters; the zeroed last byte ends
  // it.
  char text[501] = {};
  _snprintf(text, sizeof(text) - 1,
            "%s Structured Exception:\nCode = %x\n__EXCEPTION RECORD__\nFlags = %x\nAddress = "
            "%p\nNum Parameters = %d\nParameter 1 = %x\nParameter 2 = %x\n",
            head, details.code, details.flags, details.address, details.parameterCount,
            static_cast<DWORD>(details.parameter1), static_cast<DWORD>(details.parameter2));
  SendToLogger(text, true, true);
  Scoper::DumpStack(true, 0);
  // Sent last, so that the save request follows the details and the stack.
  SendToLogger(kLoggerSave, true, true);
}

void ReportCrashAndExit(const char* source, const CrashDetails& details) {
  SendCrashReport((std::string("!!!!! ") + source).c_str(), details);
  ShowCrashMessage(CrashMessageText().c_str(), kCrashTitle);
  ExitProcess(kCrashExitCode);
}
