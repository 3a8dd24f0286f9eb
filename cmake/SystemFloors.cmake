# The oldest systems the shipped modules load on, as the users' READMEs (cmake/UserReadmes.cmake)
# state them; docs/release.md tells how the modules are kept there. What holds them:
# tests/module_tables_*.txt (every function the Windows modules import: the newest came with the
# Windows floor), tests/module_needs_*.txt (the libraries and symbol versions the Linux modules
# need) and scripts/older-debian.sh, which loads the release modules on the Linux system named
# last here. Product names only: the READMEs' prose, in each language, joins them.
set(LUMVARO_WINDOWS_FLOOR "Windows Vista, Windows Server 2008")
set(LUMVARO_WINDOWS_FLOOR_FUNCTIONS "GetTickCount64, GetFinalPathNameByHandleW")
set(LUMVARO_WINDOWS_BELOW_FLOOR "Windows XP, Windows Server 2003")
set(LUMVARO_LINUX_FLOOR_GLIBC "2.17")
set(LUMVARO_LINUX_FLOOR_GCC "4.8")
set(LUMVARO_LINUX_FLOOR_SYSTEMS
    "Debian 8, Ubuntu 14.04, Red Hat Enterprise Linux 7, CentOS 7, SUSE Linux Enterprise 12")
set(LUMVARO_LINUX_FLOOR_REBUILDS "Rocky Linux, AlmaLinux, Oracle Linux")
set(LUMVARO_LINUX_LOAD_TESTED "Debian 11")
