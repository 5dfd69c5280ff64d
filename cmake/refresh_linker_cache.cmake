# SPDX-License-Identifier: BSD-2-Clause
# After a root install or uninstall into the system, the dynamic linker's
# cache learns of libpsnr.so.1 there, or forgets it: without it, a program
# built against the library under /usr/local does not start. Installs into
# a staging tree or by a user change no cache.
if("$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(ldconfig ldconfig PATHS /sbin /usr/sbin)
  if(user STREQUAL "0" AND ldconfig)
    execute_process(COMMAND "${ldconfig}")
  endif()
endif()
