// Hardware faults to guards: signal handlers on an alternate stack (a
// stack overflow must still be reported) fill the guard's exception record
// and jump back into its function.
#include "ce/seh.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <mutex>

namespace ce::seh {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Slot i keeps the action that kSignals[i] had before OnFault took over, so both arrays must stay
// in the same order.
struct sigaction g_previous[4];
std::once_flag g_installed;

// Innermost guard of this thread; outer ones are reached through parent.
thread_local Frame* t_top = nullptr;

// The thread's alternate signal stack, released when the thread ends.
struct AlternateStack {
  void* memory = nullptr;
  AlternateStack() {
    const std::size_t size = 64 * 1024;
    memory = std::malloc(size);
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    sigaltstack(&stack, nullptr);
  }
  // The kernel must stop using the block before it goes back to the allocator, or a later signal
  // would run on freed memory.
  ~AlternateStack() {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};

// Turns a signal and its si_code into a Windows exception code: SIGFPE with FPE_INTDIV gives
// EXCEPTION_INT_DIVIDE_BY_ZERO, while SIGSEGV takes the default branch and gives
// EXCEPTION_ACCESS_VIOLATION whatever its code.
DWORD CodeOf(int signal, int code) {
  switch (signal) {
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return EXCEPTION_FLT_INEXACT_RESULT;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGBUS:
      return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_ACCESS_VIOLATION;
    default:
      return EXCEPTION_ACCESS_VIOLATION;
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  Frame* frame = t_top;
  if (!frame || !frame->armed) {
    // No guard: what the host (or whoever handled it before) would do.
    for (int i = 0; i < 4; ++i) {
      if (kSignals[i] != signal) continue;
      const auto& previous = g_previous[i];
      // SA_SIGINFO tells which of the two handler forms was stored; they may share storage, so the
      // flag is tested first.
      if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
      }
      if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
      }
    }
    ::signal(signal, SIG_DFL);
    return;  // the instruction faults again, now with the default action
  }
  auto* uc = static_cast<ucontext_t*>(context);
  EXCEPTION_RECORD& record = frame->record;
  record.ExceptionCode = CodeOf(signal, info->si_code);
  record.ExceptionFlags = 0;
  record.ExceptionRecord = nullptr;
#if defined(__x86_64__)
  frame->context.Pc = static_cast<ULONG_PTR>(uc->uc_mcontext.gregs[REG_RIP]);
  frame->context.Sp = static_cast<ULONG_PTR>(uc->uc_mcontext.gregs[REG_RSP]);
  frame->context.Fp = static_cast<ULONG_PTR>(uc->uc_mcontext.gregs[REG_RBP]);
  // Bit 1 of the x86 page-fault error code marks a write: 6 & 2 is 2, a write, and 4 & 2 is 0, a
  // read.
  const bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#elif defined(__aarch64__)
  frame->context.Pc = static_cast<ULONG_PTR>(uc->uc_mcontext.pc);
  frame->context.Sp = static_cast<ULONG_PTR>(uc->uc_mcontext.sp);
  frame->context.Fp = static_cast<ULONG_PTR>(uc->uc_mcontext.regs[29]);
  const bool write = false;
#else
  const bool write = false;
  (void)uc;
#endif
  record.ExceptionAddress = reinterpret_cast<PVOID>(frame->context.Pc);
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = write ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  } else {
    record.NumberParameters = 0;
  }
  frame->pointers.ExceptionRecord = &frame->record;
  frame->pointers.ContextRecord = &frame->context;
  // A fault inside the handler goes to the next guard out.
  frame->armed = false;
  // Unlinked before the jump, since siglongjmp does not return.
  t_top = frame->parent;
  siglongjmp(frame->jump, 1);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

}  // namespace

Frame::Frame() : parent(t_top) {
  // Once per process: a second Install would store OnFault itself in g_previous, and an unguarded
  // fault would then call it without end.
  std::call_once(g_installed, Install);
  // An alternate stack serves a single thread, so the first guard built on each thread sets one
  // up.
  thread_local AlternateStack stack;
  (void)stack;
  t_top = this;
}

Frame::~Frame() {
  // After a fault OnFault has already moved t_top to the parent, and the test then leaves it
  // alone.
  if (t_top == this) t_top = parent;
}

// Call only after sigsetjmp has filled jump: once armed is set, a fault on this thread jumps
// there.
bool Frame::Arm() {
  armed = true;
  return true;
}

}  // namespace ce::seh
