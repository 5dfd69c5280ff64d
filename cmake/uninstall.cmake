# SPDX-License-Identifier: BSD-2-Clause
# Removes what the last install put in place: its files, then the
# directories it created, where they are empty; refreshes the dynamic
# linker's cache as the install did.
#   cmake -DBUILD=DIR -P uninstall.cmake
set(manifest "${BUILD}/install_manifest.txt")
set(directories "${BUILD}/install_directories.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing installed from ${BUILD}: no install_manifest.txt")
endif()
file(STRINGS "${manifest}" files)
foreach(installed ${files})
  if(EXISTS "${installed}" OR IS_SYMLINK "${installed}")
    file(REMOVE "${installed}")
  endif()
endforeach()
if(EXISTS "${directories}")
  file(STRINGS "${directories}" created)
  list(POP_FRONT created prefix)
  foreach(directory ${created})
    # Python's cache of the package's modules, written where it was imported.
    file(REMOVE_RECURSE "${directory}/__pycache__")
    file(GLOB entries LIST_DIRECTORIES true "${directory}/*" "${directory}/.*")
    if(IS_DIRECTORY "${directory}" AND NOT entries)
      file(REMOVE_RECURSE "${directory}")
    endif()
  endforeach()
  file(REMOVE "${directories}")
endif()
file(REMOVE "${manifest}")
include("${CMAKE_CURRENT_LIST_DIR}/refresh_linker_cache.cmake")
