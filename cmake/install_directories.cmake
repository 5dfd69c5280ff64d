# SPDX-License-Identifier: BSD-2-Clause
# Run at install time: notes which of the install's directories do not
# exist yet, so that uninstalling removes them and no others. The list
# describes installs into one prefix; a later install into it adds to it.
# Installs into a staging tree (DESTDIR, as cpack does) note nothing.
#   cmake -DLIST=FILE -DPREFIX=DIR -DDIRECTORIES=D1;D2... -P install_directories.cmake
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(created "")
if(EXISTS "${LIST}")
  file(STRINGS "${LIST}" lines)
  list(POP_FRONT lines listed_prefix)
  if(listed_prefix STREQUAL PREFIX)
    set(created ${lines})
  endif()
endif()
foreach(directory ${DIRECTORIES})
  set(at "${PREFIX}/${directory}")
  while(NOT EXISTS "${at}")
    list(APPEND created "${at}")
    get_filename_component(at "${at}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
# Deepest first, so that each is empty when its turn comes.
list(SORT created ORDER DESCENDING)
list(PREPEND created "${PREFIX}")
list(JOIN created "\n" text)
file(WRITE "${LIST}" "${text}\n")
