#include "StackCheck.h"

#if HOSTSIM_STACK_CHECK
namespace hostsim {

// The words are pushed from a copy the callee cannot reach, and ESP is restored from EBP
// afterwards, so a callee that removes the wrong number of bytes cannot upset this caller.
asm(R"(
  .text
  .globl _hostsim_checked_call
_hostsim_checked_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 16(%ebp), %esi
  movl 20(%ebp), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  movl %esp, %edi
  movl 12(%ebp), %ecx
  call *8(%ebp)
  movl %esp, %ecx
  subl %edi, %ecx
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

void stack_check::Check(const std::string& call, uint32_t removed, uint32_t expected) {
  if (removed == expected) return;
  throw StackImbalance(call + " took " + std::to_string(static_cast<int32_t>(removed)) +
                       " argument bytes off the stack instead of " + std::to_string(expected));
}

}  // namespace hostsim
#endif
