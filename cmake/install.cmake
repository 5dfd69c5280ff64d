# SPDX-License-Identifier: BSD-2-Clause
# What `cmake --install` puts in place, by component: the tool, the shared
# library, and what building against the library needs. Each Debian
# package's own files (its changelog, a lintian override) are in a component
# of their own that only the package takes.

# Debian keeps libraries in the multiarch directory, also under /usr/local,
# where ld.so and pkg-config look by default.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian wants the man page and the changelog compressed without a time stamp,
# so that the package is the same whenever it is built.
foreach(compressed man/psnr.1 man/psnr-report.1 man/psnr-bd.1 packaging/changelog)
  get_filename_component(name ${compressed} NAME)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/${compressed}
      ${CMAKE_BINARY_DIR}/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${compressed}
    VERBATIM)
  list(APPEND compressed_files ${CMAKE_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed_files})

set(doc ${CMAKE_INSTALL_DATADIR}/doc)

# Before anything is put in place: the directories this install creates.
set(install_directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_LIBDIR}/cmake/psnr ${CMAKE_INSTALL_INCLUDEDIR}/psnr ${doc}/psnr ${doc}/libpsnr1
  ${doc}/libpsnr-dev/examples ${PSNR_PYTHON_DIRECTORIES} ${doc}/python3-psnr/examples)
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DLIST=${CMAKE_BINARY_DIR}/install_directories.txt
  \"-DPREFIX=\${CMAKE_INSTALL_PREFIX}\" \"-DDIRECTORIES=${install_directories}\"
  -P ${CMAKE_SOURCE_DIR}/cmake/install_directories.cmake)" ALL_COMPONENTS)
# package name: component
set(package_components psnr:tool libpsnr1:lib libpsnr-dev:dev)
if(TARGET psnr_python)
  list(APPEND package_components python3-psnr:python)
  install(FILES examples/many_pairs.py DESTINATION ${doc}/python3-psnr/examples COMPONENT python)
  # Debian's python3 finds a package's modules in lib/python3/dist-packages
  # under /usr, and a local install's in lib/python3.X/dist-packages.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(python_directory lib/python3/dist-packages)
    else()
      set(python_directory lib/python${PSNR_MODULE_PYTHON_VERSION}/dist-packages)
    endif()
    file(INSTALL \"$<TARGET_FILE:psnr_python>\" \"${PSNR_PYTHON_PACKAGE}/__init__.py\"
      \"${PSNR_PYTHON_PACKAGE}/__init__.pyi\" \"${PSNR_PYTHON_PACKAGE}/py.typed\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${python_directory}/psnr\")
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${python_directory}/psnr/$<TARGET_FILE_NAME:psnr_python>\")
    endif()"
    COMPONENT python)
endif()
foreach(pair ${package_components})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 package)
  list(GET pair 1 component)
  install(FILES packaging/copyright DESTINATION ${doc}/${package} COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${doc}/${package}
    RENAME changelog.Debian.gz COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
  set(more_overrides "")
  if(package STREQUAL libpsnr1)
    # CPack writes maintainer scripts that call ldconfig unless a package
    # brings its own; ldconfig runs from the trigger, so these do nothing.
    set(more_overrides "libpsnr1: maintainer-script-empty [postinst]
libpsnr1: maintainer-script-empty [postrm]")
  endif()
  configure_file(packaging/lintian-overrides.in ${CMAKE_BINARY_DIR}/lintian/${package} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/lintian/${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component}_debian
    EXCLUDE_FROM_ALL)
endforeach()

install(TARGETS psnr psnr_report psnr_bd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/psnr.1.gz ${CMAKE_BINARY_DIR}/psnr-report.1.gz
  ${CMAKE_BINARY_DIR}/psnr-bd.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES completion/psnr completion/psnr-report completion/psnr-bd
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)

install(TARGETS psnr_shared EXPORT psnr_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS psnr_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/psnr/psnr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/psnr COMPONENT dev)
install(FILES examples/session_frames.c DESTINATION ${doc}/libpsnr-dev/examples COMPONENT dev)

# pkg-config finds the prefix from where psnr.pc lies, so that one file
# serves /usr/local and the package's /usr alike.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(cmake/psnr.pc.in ${CMAKE_BINARY_DIR}/psnr.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/psnr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# find_package(psnr) gives psnr::psnr.
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/psnr)
install(EXPORT psnr_targets NAMESPACE psnr:: FILE psnr-targets.cmake
  DESTINATION ${cmake_package_dir} COMPONENT dev)
configure_package_config_file(cmake/psnr-config.cmake.in ${CMAKE_BINARY_DIR}/psnr-config.cmake
  INSTALL_DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/psnr-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/psnr-config.cmake ${CMAKE_BINARY_DIR}/psnr-config-version.cmake
  DESTINATION ${cmake_package_dir} COMPONENT dev)

install(SCRIPT cmake/refresh_linker_cache.cmake ALL_COMPONENTS)
# sudo cmake --build build --target uninstall: undoes the last install.
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
  -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake VERBATIM)
