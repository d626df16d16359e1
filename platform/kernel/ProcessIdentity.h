// Who the running program is on the device.
//
// A program started through CreateProcessW gets its device image path and
// its raw command line in the environment:
//   CE_MODULE_PATH   the image's device path ("\Program Files\Mirevo\MvSyncSvc.exe")
//   CE_COMMAND_LINE  the command line, one raw text (UTF-8)
// A program started some other way (from a shell) is the device path of its
// executable when that lies in the device (else "\" and its file name),
// with its arguments joined by blanks as command line.
#pragma once

#include <string>

namespace ce::kernel {

const std::u16string& ModulePath();
const std::u16string& CommandLine();

}  // namespace ce::kernel
