/*
 * Turns the construction of an exception into a log entry: code and system error are formatted
 * into one line, queued with SendToLogger, and followed by Scoper's stack dump. The two code tests
 * work apart from that, on bare numbers: one by range, the other by a linear search of a table.
 */
#include "core/MVException.h"

#include <algorithm>
#include <iterator>

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/Scoper.h"

namespace {

constexpr DWORD kKnownCodes[] = {
    MVERR_SERVER_ANSWER_WITHOUT_CODE,
    MVERR_HTTP_STEP,
    MVERR_HTTP_HEADER_READ,
    MVERR_HTTP_NOT_OPEN,
    MVERR_FILE_WRITE,
    MVERR_FILE_CREATE,
    MVERR_FILE_READ,
    MVERR_CONNECTION_MANAGER,
    MVERR_BUFFER_GROW,
    MVERR_HEADER_NO_BUFFER,
    MVERR_SYNC_OBJECT_CREATE,
    MVERR_REQUEST_QUEUE_LOCK,
    MVERR_REPLY_READ,
    MVERR_PROTOCOL_MESSAGE,
    MVERR_OPEN_STORE_OR_QUEUE,
    MVERR_XML_PARSE,
    MVERR_XML_MISSING_ELEMENT,
    MVERR_URL_DECODE,
    MVERR_URL_CANONICALIZE,
    MVERR_HTMLVIEW_SUBCLASS,
    MVERR_PAGE_MODEL_CHILD,
    MVERR_MENU_TEXT,
    MVERR_NO_SUPERVISOR,
    MVERR_REG_OPEN,
    MVERR_REG_CLOSE,
    MVERR_REG_READ,
    MVERR_REG_WRITE,
    MVERR_REG_DELETE,
    MVERR_NO_NEXT_SYNC,
    MVERR_HTTP_STATUS,
    MVERR_CONTENT_NOT_FOUND,
    MVERR_FREQUENCY_FILE,
    MVERR_UNPACK,
    MVERR_SESSION_ENDING_76,
    MVERR_SESSION_ENDING_77,
    MVERR_SYNC_THREAD_START,
    MVERR_OBJECT_LOCKED,
    MVERR_FOLDER_MOVE,
    MVERR_FOLDER_DELETE,
    MVERR_STORING_DATA,
    MVERR_NO_USER_ELEMENT,
    MVERR_OBJECT_NOT_IN_MODEL,
    MVERR_NO_ACCOUNT_DATA,
    MVERR_STOP_REQUESTED,
    MVERR_RETRY_LIMIT,
    MVERR_MUTEX_RELEASE,
    MVERR_SUBCHANGES_MUTEX,
    MVERR_SYNC_COMMAND_SEND,
    MVERR_FOLDERS_NOT_FOUND,
    MVERR_NO_OBJECT_ID,
    MVERR_INSTALLER_START,
    MVERR_ACCOUNT_LAYER,
    MVERR_MUTEX_TIMEOUT,
};

}  // namespace

bool IsServerErrorCode(DWORD code) { return code > 256; }

bool IsKnownErrorCode(DWORD code) {
  return std::find(std::begin(kKnownCodes), std::end(kKnownCodes), code) != std::end(kKnownCodes);
}

MVException::MVException(DWORD code, LONG sysError) : m_code(code), m_sysError(sysError) {
  // The zero fill and the size less one keep the last byte zero, as _snprintf adds no terminator
  // to a text it cuts. Both numbers print signed, so MVERR_MUTEX_TIMEOUT (0xFFFFFFFF) shows as -1.
  char text[200] = {};
  _snprintf(text, sizeof(text) - 1, "!!!!! MVException(%ld, %ld)", static_cast<LONG>(code),
            sysError);
  // False means that raising an exception does not start the logging program or wait for it; the
  // line is only queued.
  SendToLogger(text, false, true);
  Scoper::DumpStack(false, 0);
}

MVException::MVException(const MVException& other)
    : std::exception(other), m_code(other.m_code), m_sysError(other.m_sysError) {}
