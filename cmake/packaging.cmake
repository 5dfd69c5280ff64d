# SPDX-License-Identifier: BSD-2-Clause
# `cpack` makes three Debian packages, one per component group, as Debian
# lays out a library: psnr (the tool), libpsnr1 (the shared library) and
# libpsnr-dev (what building against it needs). Each takes its own
# Debian-only files along.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL tool tool_debian lib lib_debian dev dev_debian)
if(TARGET psnr_python)
  list(APPEND CPACK_COMPONENTS_ALL python python_debian)
endif()
set(CPACK_PACKAGE_NAME psnr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mean luma PSNR of a distorted YUV sequence against its source")
# The project has no mail host; example.org is reserved for such use.
set(CPACK_PACKAGE_CONTACT "psnr authors <psnr@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module links libpsnr.so.1 of the build, which no installed
# package holds yet: dpkg-shlibdeps finds it there, and libpsnr1 is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

set(about_measure [[
psnr compares a distorted YUV video sequence, such as a video after
encoding and decoding, with its source frame by frame: the mean luma PSNR
(peak signal-to-noise ratio of 8-bit samples), and the value of every
frame. It reads raw planar 4:0:0, 4:2:0, 4:2:2 and 4:4:4 sequences, packed
sequences whose luma samples are the odd bytes, and Y4M, from files, pipes,
FIFOs or standard input, so a decoder's output can be measured without
writing it to disk.]])

set(CPACK_DEBIAN_PSNR_PACKAGE_NAME psnr)
set(CPACK_DEBIAN_PSNR_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PSNR_DESCRIPTION "${about_measure}
.
This package holds the command-line tools: psnr, which prints the mean as
one line that scripts can parse, and psnr-report, which prints every
frame's values, of every plane at any bit depth from 8 to 16, as CSV or
JSON. They are meant for developers and testers of video encoders and
decoders.")

# psnr-report and the Python module load FFmpeg's libraries when an input is
# to be decoded, not at start, so dpkg-shlibdeps does not see them.
if(PSNR_DECODING_BUILT)
  set(ffmpeg_libraries)
  foreach(library avformat avcodec avutil)
    string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${library}_VERSION}")
    list(APPEND ffmpeg_libraries "lib${library}${major}")
  endforeach()
  list(JOIN ffmpeg_libraries ", " ffmpeg_libraries)
  set(CPACK_DEBIAN_PSNR_PACKAGE_RECOMMENDS "${ffmpeg_libraries}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "${ffmpeg_libraries}")
endif()

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libpsnr1)
# Its shlibs file tells dpkg-shlibdeps what programs linked against it
# depend on; its trigger runs ldconfig.
# CPack would call ldconfig from maintainer scripts instead, unless the
# package brings its own, which have nothing else to do.
configure_file(packaging/libpsnr1.shlibs.in ${CMAKE_BINARY_DIR}/libpsnr1/shlibs @ONLY)
foreach(control triggers postinst postrm)
  configure_file(packaging/libpsnr1.${control} ${CMAKE_BINARY_DIR}/libpsnr1/${control} COPYONLY)
  list(APPEND libpsnr1_control ${CMAKE_BINARY_DIR}/libpsnr1/${control})
endforeach()
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/libpsnr1/shlibs ${libpsnr1_control})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION "${about_measure}
.
This package holds the shared library, libpsnr, which gives programs the
mean and every frame's value without starting a process.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpsnr-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libpsnr1 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "${about_measure}
.
This package holds what building against libpsnr needs: the header
psnr/psnr.h, which is its manual, the static library, pkg-config and CMake
files, and an example program.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-psnr)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# Built for one python3: its minor version and numpy, besides what
# dpkg-shlibdeps finds.
set(python_minor ${PSNR_MODULE_PYTHON_VERSION})
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "libpsnr1 (>= ${PROJECT_VERSION}), python3 (>= ${python_minor}), python3 (<< ${PSNR_MODULE_PYTHON_NEXT}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "${about_measure}
.
This package holds the Python 3 module psnr, over the library: measure()
takes paths, open files, descriptors or bytes, compare() numpy arrays of
frames with any strides, and an example measures many pairs as Dask tasks.")

include(CPackComponent)
foreach(group psnr lib dev python)
  cpack_add_component_group(${group})
endforeach()
foreach(pair tool:psnr lib:lib dev:dev python:python)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 group)
  cpack_add_component(${component} GROUP ${group})
  cpack_add_component(${component}_debian GROUP ${group})
endforeach()
include(CPack)
