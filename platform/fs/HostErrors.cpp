/*
 * Folds host errno values onto the fewer device codes with a single switch. Callers must pass
 * errno on before another call can overwrite it.
 */
#include "fs/HostErrors.h"

#include <cerrno>

#include "ce/files.h"
#include "ce/winerror.h"

namespace ce::fs {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    // Zero maps to success, so a failure path that hands over a cleared errno would report no
    // error.
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    // Values without a case of their own end as a general failure, so an unexpected errno still
    // reads as an error.
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace ce::fs
