// main() of every device program (the ceplatform_main library): registers
// the program with its device and calls the program's WinMain with the raw
// command line.
#include "ce/process.h"
#include "ce/resources.h"
#include "device/DeviceRoot.h"
#include "kernel/ServerLink.h"

int main() {
  ce::kernel::MarkDeviceProgram();
  // Listed in the device's process table from the start, even before (or
  // without) a first kernel call.
  if (ce::device::HasDevice()) ce::kernel::AcquireProcessLink();
  constexpr int kShow = 5;  // SW_SHOW
  const int code = WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), kShow);
  ce::kernel::ReportExitCode(static_cast<DWORD>(code));
  // A plain return: static destructors still run and may still use the layer.
  return code;
}
