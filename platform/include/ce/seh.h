// Structured exceptions: hardware faults (bad memory access, integer
// division by zero, illegal instructions, misaligned data) caught by a
// guard, as the device's __try/__except does.
//
//   CE_SEH_TRY {
//     ...guarded code...
//   } CE_SEH_EXCEPT(pointers) {
//     ...handler: pointers->ExceptionRecord->ExceptionCode...
//   } CE_SEH_END
//
// The innermost guard of the faulting thread catches the fault; the
// handler runs in the guarding function after its guarded code was left
// mid-way, so locals changed in the guarded code and read by the handler
// must be volatile, and no destructor of the abandoned code runs. Handlers
// are expected to report and end the process (ExitProcess with the code's
// low 8 bits reaching the host). A fault with no guard on its thread ends
// the process as the host would.
#pragma once

#include <setjmp.h>

#include "ce/types.h"

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_MAXIMUM_PARAMETERS 15

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the faulting instruction
  DWORD NumberParameters;
  // For an access violation: [0] 0 read, 1 write; [1] the address accessed.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The registers the host reports, enough to copy and print.
struct CONTEXT {
  DWORD ContextFlags;
  ULONG_PTR Pc;
  ULONG_PTR Sp;
  ULONG_PTR Fp;
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

namespace ce::seh {

// One guard on the calling thread's stack of guards.
class Frame {
 public:
  Frame();
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Called right after the jump point is set: from then on faults come here.
  bool Arm();

  sigjmp_buf jump;
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{};
  Frame* parent = nullptr;
  volatile bool armed = false;
};

}  // namespace ce::seh

#define CE_SEH_TRY                 \
  {                                \
    ::ce::seh::Frame ce_seh_frame; \
    if (sigsetjmp(ce_seh_frame.jump, 1) == 0 && ce_seh_frame.Arm()) {
#define CE_SEH_EXCEPT(pointers) \
  }                             \
  else {                        \
    [[maybe_unused]] EXCEPTION_POINTERS* pointers = &ce_seh_frame.pointers;
#define CE_SEH_END \
  }                \
  }
