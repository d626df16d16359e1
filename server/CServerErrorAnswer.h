// The server's error answer: the body of an answer whose status is neither
// 200 nor 304. The server names what went wrong in the attribute error_code
// of a top-level element response (for example "usr-1"); without one, the
// standard text of the status stands for it.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class CServerErrorAnswer {
 public:
  // The answer file's name; each process and thread writes its own copy, so
  // that two programs evaluating answers at once never read each other's.
  static constexpr const WCHAR* kAnswerFileName = u"ReturnError";

  CServerErrorAnswer();

  // Stores the status and evaluates the body (may be null); a copy of the
  // message.
  CeString Read(DWORD status, const char* body);
  CeString Read(DWORD status, const WCHAR* body);

  CeString GetErrorCode() const { return m_errorCode; }
  static CeString GetStatusText(DWORD status);

  // The data-folder path this thread writes its answer to.
  static CeString GetAnswerFilePath();

 private:
  void Evaluate(const char* body);
  bool ParseErrorFile(const char* body);

  DWORD m_status;
  CeString m_message;
  CeString m_errorCode;
};
