// The system's one exception type, and the table of its codes.
//
// Constructing an MVException sends a line and the raising thread's scope
// stack to the logging program at once, before any handler runs; copies made
// while it propagates write nothing.
#pragma once

#include <exception>

#include "ce/types.h"

// Codes, chosen at each raising site and shared by sites that fail the same way.
constexpr DWORD MVERR_SERVER_ANSWER_WITHOUT_CODE = 42;  // error answer without an error code
constexpr DWORD MVERR_HTTP_STEP = 43;                   // opening, connecting or sending failed
constexpr DWORD MVERR_HTTP_HEADER_READ = 44;            // a response header cannot be read
constexpr DWORD MVERR_HTTP_NOT_OPEN = 45;               // the handle a step needs is not open
constexpr DWORD MVERR_FILE_WRITE = 46;                  // writing or moving the file position
constexpr DWORD MVERR_FILE_CREATE = 47;  // create, reopen, copy, move, folder, temp name
constexpr DWORD MVERR_FILE_READ = 48;
constexpr DWORD MVERR_CONNECTION_MANAGER = 49;  // no data connection or proxy settings
constexpr DWORD MVERR_BUFFER_GROW = 50;         // a buffer cannot grow
constexpr DWORD MVERR_HEADER_NO_BUFFER = 51;
constexpr DWORD MVERR_SYNC_OBJECT_CREATE = 52;   // a mutex, semaphore or event cannot be made
constexpr DWORD MVERR_REQUEST_QUEUE_LOCK = 53;   // the service's request-queue mutex timed out
constexpr DWORD MVERR_REPLY_READ = 54;           // a sync reply cannot be read
constexpr DWORD MVERR_PROTOCOL_MESSAGE = 55;     // a sync protocol message is malformed
constexpr DWORD MVERR_OPEN_STORE_OR_QUEUE = 56;  // mail store, or a client's reply queue
constexpr DWORD MVERR_XML_PARSE = 57;
constexpr DWORD MVERR_XML_MISSING_ELEMENT = 58;
constexpr DWORD MVERR_URL_DECODE = 59;
constexpr DWORD MVERR_URL_CANONICALIZE = 60;
constexpr DWORD MVERR_HTMLVIEW_SUBCLASS = 61;
constexpr DWORD MVERR_PAGE_MODEL_CHILD = 62;
constexpr DWORD MVERR_MENU_TEXT = 63;
constexpr DWORD MVERR_NO_SUPERVISOR = 64;
constexpr DWORD MVERR_REG_OPEN = 65;
constexpr DWORD MVERR_REG_CLOSE = 66;
constexpr DWORD MVERR_REG_READ = 67;
constexpr DWORD MVERR_REG_WRITE = 68;
constexpr DWORD MVERR_REG_DELETE = 69;
constexpr DWORD MVERR_NO_NEXT_SYNC = 70;
constexpr DWORD MVERR_HTTP_STATUS = 71;  // the system error is the HTTP status
constexpr DWORD MVERR_FREQUENCY_FILE = 73;
constexpr DWORD MVERR_UNPACK = 75;
constexpr DWORD MVERR_SYNC_THREAD_START = 78;
constexpr DWORD MVERR_FOLDER_MOVE = 80;
constexpr DWORD MVERR_FOLDER_DELETE = 81;
constexpr DWORD MVERR_NO_USER_ELEMENT = 83;
constexpr DWORD MVERR_OBJECT_NOT_IN_MODEL = 84;
constexpr DWORD MVERR_NO_ACCOUNT_DATA = 85;
constexpr DWORD MVERR_STOP_REQUESTED = 86;
constexpr DWORD MVERR_MUTEX_RELEASE = 90;
constexpr DWORD MVERR_SUBCHANGES_MUTEX = 91;
constexpr DWORD MVERR_FOLDERS_NOT_FOUND = 93;
constexpr DWORD MVERR_NO_OBJECT_ID = 94;
constexpr DWORD MVERR_INSTALLER_START = 95;
constexpr DWORD MVERR_ACCOUNT_LAYER = 96;
constexpr DWORD MVERR_MUTEX_TIMEOUT = 0xFFFFFFFF;  // a raising MutexLocker timed out

// Codes that appear in the sync error store, the sync results and the error
// texts without being raised anywhere.
constexpr DWORD MVERR_CONTENT_NOT_FOUND = 72;   // shown as "unable to find the web content"
constexpr DWORD MVERR_SESSION_ENDING_76 = 76;   // ends a sync session
constexpr DWORD MVERR_SESSION_ENDING_77 = 77;   // ends a sync session
constexpr DWORD MVERR_OBJECT_LOCKED = 79;       // the object could not be locked for its sync
constexpr DWORD MVERR_STORING_DATA = 82;        // shown with the file-storage failures
constexpr DWORD MVERR_RETRY_LIMIT = 88;         // the request reached the retry limit
constexpr DWORD MVERR_SYNC_COMMAND_SEND = 92;   // a command cannot reach the sync service
constexpr DWORD MVERR_SYNC_SERVICE_ENDED = 97;  // the sync service ended before its session

// Codes above 256 are server codes packed from their letters (0xFFFFFFFF too).
bool IsServerErrorCode(DWORD code);
// True for every code of the table above, raised or only recorded.
bool IsKnownErrorCode(DWORD code);

class MVException : public std::exception {
 public:
  MVException(DWORD code, LONG sysError);
  MVException(const MVException& other);

  DWORD GetCode() const { return m_code; }
  LONG GetSysError() const { return m_sysError; }

 private:
  DWORD m_code;
  LONG m_sysError;
};
