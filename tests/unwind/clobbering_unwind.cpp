// For a build of korveltools made only to be tested: its calls of
// RtlUnwind (the guarded call's) go to a routine that calls the system's
// and then returns with zeros in EBX, ESI and EDI. Windows' 32-bit RtlUnwind
// does not promise to keep those registers (it returns through a context
// that does not hold them); Wine's keeps them, so under Wine only this
// routine shows whether the guard relies on them.
//
// The import slot defined here is the one the compiler's calls go through:
// the program's own objects come before the import libraries on the link
// line, so this slot wins over kernel32's.
#include <windows.h>

extern "C" {
// The system's RtlUnwind, found before the program's first guarded call.
FARPROC korvel_system_unwind = GetProcAddress(GetModuleHandleA("kernel32.dll"), "RtlUnwind");

void __stdcall korvel_clobbering_unwind(void* frame, void* targetIp, EXCEPTION_RECORD* record,
                                        void* returnValue);
extern decltype(&korvel_clobbering_unwind) korvel_unwind_slot asm("__imp__RtlUnwind@16");
decltype(&korvel_clobbering_unwind) korvel_unwind_slot = &korvel_clobbering_unwind;
}

asm(R"(
    .text
    .p2align 4
    .globl _korvel_clobbering_unwind@16
    .def _korvel_clobbering_unwind@16; .scl 2; .type 32; .endef
_korvel_clobbering_unwind@16:
    pushl %ebp
    movl %esp, %ebp
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    pushl 8(%ebp)
    call *_korvel_system_unwind
    xorl %ebx, %ebx
    xorl %esi, %esi
    xorl %edi, %edi
    movl %ebp, %esp
    popl %ebp
    ret $16
)");
