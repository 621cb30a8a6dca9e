// A call into a library, guarded by a frame-based exception handler of its
// own: an exception that the library's own handlers leave alone ends the call
// instead of the program. The handler is found only after the library's
// frames have declined the exception, so exceptions that the library (or the
// system code it calls) raises and handles itself go on as before.
#include <windows.h>

#include "platform/system.h"

namespace {

// Exceptions after which nothing in the process can be trusted: the guard
// leaves them to the system, which ends the program.
bool EndsTheProgram(DWORD code) {
  constexpr DWORD kHeapCorruption = 0xC0000374;       // STATUS_HEAP_CORRUPTION
  constexpr DWORD kStackBufferOverrun = 0xC0000409;   // STATUS_STACK_BUFFER_OVERRUN
  constexpr DWORD kAbortUnderTheSystem = 0x80000101;  // Wine's, for an abort of its C library
  return code == kHeapCorruption || code == kStackBufferOverrun || code == kAbortUnderTheSystem;
}

}  // namespace

#if defined(__x86_64__)

// The frame's handler is the C runtime's scope-table handler, as for an
// __except block: it asks the filter, unwinds the library's frames and
// resumes at the landing label with the stack of this frame.
extern "C" {
LONG korvel_guard_filter(EXCEPTION_POINTERS* pointers, void*) {
  return EndsTheProgram(pointers->ExceptionRecord->ExceptionCode) ? EXCEPTION_CONTINUE_SEARCH
                                                                  : EXCEPTION_EXECUTE_HANDLER;
}
// 1 when the function returned, 0 when it ended in an exception.
int korvel_call_guarded(plat::os::BufferFunction function, char* buffer, std::int32_t size);
}

asm(R"(
    .text
    .p2align 4
    .globl korvel_call_guarded
    .def korvel_call_guarded; .scl 2; .type 32; .endef
    .seh_proc korvel_call_guarded
korvel_call_guarded:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long 1
    .rva .Lguarded_begin, .Lguarded_end, korvel_guard_filter, .Lguarded_fault
    .text
.Lguarded_begin:
    movq %rcx, %rax
    movq %rdx, %rcx
    movl %r8d, %edx
    callq *%rax
    nop
.Lguarded_end:
    movl $1, %eax
    addq $40, %rsp
    ret
.Lguarded_fault:
    xorl %eax, %eax
    addq $40, %rsp
    ret
    .seh_endproc
)");

namespace plat::os {

bool CallGuarded(BufferFunction function, char* buffer, std::int32_t size) {
  return korvel_call_guarded(function, buffer, size) != 0;
}

}  // namespace plat::os

#elif defined(__i386__)

namespace {

// Registered in the thread's chain of exception handlers (fs:[0]), which
// takes this layout; the landing place follows.
struct GuardRecord {
  GuardRecord* next;
  void* handler;
  void* landing[5];  // __builtin_setjmp's buffer
};

// RtlUnwind(frame, nullptr, record, nullptr), keeping EBX, ESI and EDI for
// the caller. Windows' 32-bit RtlUnwind does not promise to keep them (it
// returns through a context captured on entry, in which only EBP and ESP are
// the caller's), and the C runtime's own unwinding saves them around the
// call for that reason; the compiled handler may keep a value in them.
extern "C" void __stdcall korvel_unwind_to(void* frame, EXCEPTION_RECORD* record);

asm(R"(
    .text
    .p2align 4
    .globl _korvel_unwind_to@8
    .def _korvel_unwind_to@8; .scl 2; .type 32; .endef
_korvel_unwind_to@8:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $0
    pushl 12(%ebp)
    pushl $0
    pushl 8(%ebp)
    call *__imp__RtlUnwind@16
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret $8
)");

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                      CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND) ||
      EndsTheProgram(record->ExceptionCode))
    return ExceptionContinueSearch;
  // As an __except block does: the handlers of the library's frames unwind
  // first, then the guarded call resumes at its landing place.
  korvel_unwind_to(frame, record);
  __builtin_longjmp(static_cast<GuardRecord*>(frame)->landing, 1);
}

}  // namespace

namespace plat::os {

__attribute__((noinline)) bool CallGuarded(BufferFunction function, char* buffer,
                                           std::int32_t size) {
  GuardRecord guard{};
  guard.handler = reinterpret_cast<void*>(&GuardHandler);
  guard.next = reinterpret_cast<GuardRecord*>(__readfsdword(0));
  if (__builtin_setjmp(guard.landing)) {
    __writefsdword(0, reinterpret_cast<DWORD>(guard.next));
    return false;
  }
  __writefsdword(0, reinterpret_cast<DWORD>(&guard));
  function(buffer, size);
  __writefsdword(0, reinterpret_cast<DWORD>(guard.next));
  return true;
}

}  // namespace plat::os

#else
#error "a guarded call needs this processor's exception handling"
#endif
