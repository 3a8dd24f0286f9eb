// no-i386 COMMAND [ARGS...]: runs COMMAND so that no i386 code in it or in what it starts can make
// a system call; the kernel ends such a process at its first one, as a kernel without i386
// execution would refuse to start it. The container stage (scripts/container.sh) starts its
// container's work under it where the machine's kernel runs i386 code itself, which switching off
// a binfmt_misc handler cannot stop. A seccomp filter, stacked on the container's own: it needs
// no privilege, and x86-64 programs (qemu-i386 among them) are untouched.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: no-i386 COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    perror("no-i386: the seccomp filter");
    return 125;
  }
  execvp(argv[1], argv + 1);
  perror("no-i386: exec");
  return 127;
}
