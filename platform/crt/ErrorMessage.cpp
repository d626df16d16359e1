// FormatMessageW from the table of the system's error texts.
#include <cstring>
#include <string>

#include "ce/errormessage.h"
#include "ce/lasterror.h"
#include "ce/memory.h"

namespace {

// One row of the message table: a code and its English text without a line end, which
// FormatMessageW adds when it is wanted.
struct Text {
  DWORD code;
  // Points at a string literal, so it stays valid for the whole run and callers of Find have
  // nothing to free.
  const char16_t* text;
};

// Sorted by code.
constexpr Text kTexts[] = {
    {0, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough storage is available to complete this operation."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the "
     u"file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK,
     u"An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid."},
    {ERROR_BUSY, u"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, u"The program is not a valid application."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_MORE_DATA, u"More data is available."},
    {WAIT_TIMEOUT, u"The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, u"Too many posts were made to a semaphore."},
    {ERROR_PARTIAL_COPY,
     u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address."},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application "
     u"request."},
    {ERROR_IO_PENDING, u"Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, u"Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, u"Invalid flags."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED,
     u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_SERVICE_NOT_ACTIVE, u"The service has not been started."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_INVALID_MENU_HANDLE, u"Invalid menu handle."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {ERROR_INVALID_DATATYPE, u"The specified datatype is invalid."},
    {ERROR_RESOURCE_DATA_NOT_FOUND,
     u"The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND,
     u"The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND,
     u"The specified resource name cannot be found in the image file."},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     u"The specified resource language ID cannot be found in the image file."},
    {ERROR_NOT_ENOUGH_QUOTA, u"Not enough quota is available to process this command."},
    {ERROR_INTERNET_OUT_OF_HANDLES, u"No more handles could be generated at this time."},
    {ERROR_INTERNET_TIMEOUT, u"The operation timed out."},
    {ERROR_INTERNET_EXTENDED_ERROR, u"The server returned extended information."},
    {ERROR_INTERNET_INTERNAL_ERROR, u"An internal error occurred in the Internet extensions."},
    {ERROR_INTERNET_INVALID_URL, u"The URL is invalid."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, u"The URL does not use a recognized protocol."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, u"The server name or address could not be resolved."},
    {ERROR_INTERNET_INVALID_OPTION, u"The option is invalid."},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
     u"The type of handle supplied is incorrect for this operation."},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE,
     u"The requested operation cannot be carried out because the handle supplied is not in the "
     u"correct state."},
    {ERROR_INTERNET_CANNOT_CONNECT, u"A connection with the server could not be established."},
    {ERROR_INTERNET_CONNECTION_ABORTED,
     u"The connection with the server was terminated abnormally."},
    {ERROR_INTERNET_CONNECTION_RESET, u"The connection with the server was reset."},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID,
     u"The date in the certificate is invalid or has expired."},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID,
     u"The host name in the certificate is invalid or does not match."},
    {ERROR_INTERNET_INVALID_CA, u"The certificate authority is invalid or incorrect."},
    {ERROR_INTERNET_SEC_CERT_ERRORS,
     u"One or more errors were found in the certificate sent by the server."},
    {ERROR_HTTP_HEADER_NOT_FOUND, u"The requested header was not found."},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE,
     u"The server returned an invalid or unrecognized response."},
    {ERROR_HTTP_INVALID_HEADER, u"The supplied HTTP header is invalid."},
    {ERROR_HTTP_INVALID_QUERY_REQUEST, u"The request for a HTTP header is invalid."},
    {ERROR_HTTP_REDIRECT_FAILED, u"The HTTP redirect request failed."},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, u"An error occurred in the secure channel support."},
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented."},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported."},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer."},
    {static_cast<DWORD>(E_ABORT), u"Operation aborted."},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error."},
    {static_cast<DWORD>(E_UNEXPECTED), u"Catastrophic failure."},
};

// Looks up the text for a Win32 error or an HRESULT. 0x80070005 is cut to 5 and finds the access
// denied text, while codes such as E_FAIL lie outside that block and are compared whole. The
// result is null when the table has no row for the code.
const char16_t* Find(DWORD code) {
  // A Win32 error wrapped as an HRESULT has the Win32 error's text.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  // A linear search, so the result does not depend on the table's order; were a code listed twice,
  // the first row would win.
  for (const Text& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

// Decides whether the caller's language can be served by the English texts. No particular language
// counts as English too, so a caller that passes 0 gets a text.
bool IsEnglish(DWORD language) {
  // The low ten bits of a language identifier are the primary language and the rest is the
  // regional variant. 0x0409 and 0x0809 both give 9, English, while 0x0407 gives 7 and is refused.
  const DWORD primary = language & 0x3FF;
  // 0x400 and 0x800 have a primary part of 0, so they count as neutral and are accepted with any
  // variant of English.
  return language == 0 || primary == LANG_NEUTRAL || primary == LANG_ENGLISH || language == 0x400 ||
         language == 0x800;
}

// Returns 0, which FormatMessageW's callers read as failure, after storing the reason for
// GetLastError.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Checks in a fixed order: parameters, language, message, then room. The first check that fails
// sets the error, so an unknown code in a language other than English reports the language. The
// caller's buffer is written only after all of them have passed.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments) {
  // Only the system table can be the source, so asking for a string or a module fails even when
  // the system flag is set as well. The buffer is needed in both modes: it receives either the
  // text or the address of the allocated text.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
      (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || !buffer) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!IsEnglish(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
  const char16_t* found = Find(messageId);
  if (!found) return Fail(ERROR_MR_MID_NOT_FOUND);
  // Works on a copy, since the table's literals are constant and a line end may have to be added.
  std::u16string text = found;
  // The line end is left out only when all the width bits are set; any other width value still
  // gets it. "Access is denied." has 17 units, so it comes to 19 with the line end and 17 without.
  if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != FORMAT_MESSAGE_MAX_WIDTH_MASK) text += u"\r\n";
  // Counted in UTF-16 units and without the terminator, which is why the size checks below add 1.
  const DWORD length = static_cast<DWORD>(text.size());

  // Stays the caller's buffer unless an allocation takes its place, so one copy at the end serves
  // both modes.
  WCHAR* out = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // When allocating, size is a minimum and not a limit. A length of 19 needs 20 units; a size of
    // 64 gives 64, and a size of 0 gives 20.
    const DWORD units = size > length + 1 ? size : length + 1;
    // Fixed memory means that the returned handle is the pointer itself. The block passes to the
    // caller, who frees it with LocalFree.
    out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, units * sizeof(WCHAR)));
    // Leaves before the caller's pointer is stored, so that pointer keeps its old value when
    // memory runs out.
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *reinterpret_cast<WCHAR**>(buffer) = out;
  } else if (size < length + 1) {
    // Here size is a limit in units, not bytes, and must cover the terminator: a text of 19 fails
    // with 19 and fits with 20. Nothing is cut short to make it fit.
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // The extra unit copies the terminator that c_str() guarantees.
  std::memcpy(out, text.c_str(), (length + 1) * sizeof(WCHAR));
  // The terminator is not counted. No text in the table is empty, so a success is never 0 and
  // cannot be taken for a failure.
  return length;
}
