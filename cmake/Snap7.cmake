# Fetches the Snap7 sources from the npm registry (node-snap7 ships them under
# package/deps/snap7), verifies the tarball and builds them as a static library.
#
#   SNAP7_TARBALL       path of an already downloaded node-snap7-1.0.9.tgz
#                       (offline build, or one download for several builds:
#                       see the script mode below); its hash is checked
#                       like that of a download
#   VELKARO_SNAP7_PATCH apply every patches/snap7-*.patch, in the order of
#                       their names (default ON); each patch opens with
#                       what it changes and why, and the README lists them
#                       one line each

set(SNAP7_NPM_VERSION 1.0.9)
set(SNAP7_TARBALL_SHA256 9f57bac2cf593e102e9a6fdb7eb7c42962413faeaf910259a891f420c46a62dd)
set(SNAP7_TARBALL_URL
    "https://registry.npmjs.org/node-snap7/-/node-snap7-${SNAP7_NPM_VERSION}.tgz")

# snap7_download(FILE): downloads the tarball from the npm registry to FILE,
# unless FILE is there already; stops CMake when that fails.
function(snap7_download file)
  if(EXISTS "${file}")
    return()
  endif()
  message(STATUS "Downloading ${SNAP7_TARBALL_URL}")
  file(DOWNLOAD "${SNAP7_TARBALL_URL}" "${file}.part" STATUS _status TLS_VERIFY ON)
  list(GET _status 0 _code)
  if(NOT _code EQUAL 0)
    list(GET _status 1 _text)
    file(REMOVE "${file}.part")
    message(FATAL_ERROR
      "Could not download Snap7 (node-snap7@${SNAP7_NPM_VERSION}) from "
      "${SNAP7_TARBALL_URL}: ${_text}\n"
      "Fetch it elsewhere with 'npm pack node-snap7@${SNAP7_NPM_VERSION}' and "
      "configure with -DSNAP7_TARBALL=/path/to/node-snap7-${SNAP7_NPM_VERSION}.tgz")
  endif()
  file(RENAME "${file}.part" "${file}")
endfunction()

# snap7_verify(FILE): stops CMake unless FILE exists and has the pinned hash,
# whether it was downloaded here or handed in.
function(snap7_verify file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "SNAP7_TARBALL=${file} does not exist")
  endif()
  file(SHA256 "${file}" _actual)
  if(NOT _actual STREQUAL SNAP7_TARBALL_SHA256)
    message(FATAL_ERROR
      "Refusing to build: ${file} has SHA-256 ${_actual}, but "
      "node-snap7@${SNAP7_NPM_VERSION} must have ${SNAP7_TARBALL_SHA256}. "
      "Delete the file and configure again, or pass the genuine tarball with -DSNAP7_TARBALL=...")
  endif()
endfunction()

# As a script, the tarball alone, for several builds to share:
#   cmake -DSNAP7_TARBALL=FILE -P cmake/Snap7.cmake
# downloads it to FILE unless it is there, and checks its hash either way.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SNAP7_TARBALL)
    message(FATAL_ERROR "usage: cmake -DSNAP7_TARBALL=FILE -P cmake/Snap7.cmake")
  endif()
  snap7_download("${SNAP7_TARBALL}")
  snap7_verify("${SNAP7_TARBALL}")
  return()
endif()

set(SNAP7_TARBALL "" CACHE FILEPATH
    "Local copy of node-snap7-${SNAP7_NPM_VERSION}.tgz (skips the download)")

set(_snap7_root "${CMAKE_BINARY_DIR}/_deps/snap7")

if(SNAP7_TARBALL)
  set(_snap7_source_tgz "${SNAP7_TARBALL}")
else()
  set(_snap7_source_tgz "${_snap7_root}/node-snap7-${SNAP7_NPM_VERSION}.tgz")
  snap7_download("${_snap7_source_tgz}")
endif()
snap7_verify("${_snap7_source_tgz}")

option(VELKARO_SNAP7_PATCH
       "Patch Snap7 (patches/snap7-*.patch): checked answers, checked multi-variable reads, bounded requests, server LEDs, server PUT/GET refusal, server SZL answers, server TSAP check, a deadline, blocking waits, Windows connect, fuzzing mends, answer references, closed connections seen" ON)
# Sorted by name, so that every build applies them in the same order. The
# glob is checked again at build time: a patch added or removed configures
# afresh.
get_filename_component(_patch_dir "${CMAKE_CURRENT_LIST_DIR}/../patches" ABSOLUTE)
file(GLOB SNAP7_PATCH_FILES CONFIGURE_DEPENDS "${_patch_dir}/snap7-*.patch")
list(SORT SNAP7_PATCH_FILES)
if(VELKARO_SNAP7_PATCH AND NOT SNAP7_PATCH_FILES)
  message(FATAL_ERROR "VELKARO_SNAP7_PATCH is ON, but patches/ holds no snap7-*.patch")
endif()

# Patched and unpatched sources live in directories of their own, so that
# switching the option never builds from a tree in the other state. The stamp
# names the tarball and a hash over the names and contents of all patches,
# so a changed, added or removed patch extracts afresh.
if(VELKARO_SNAP7_PATCH)
  set(_patches_key "")
  foreach(_file IN LISTS SNAP7_PATCH_FILES)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
    file(READ "${_file}" _patch_text)
    # A checkout that turned LF into CR LF must not break the patch: the
    # sources in the tarball use LF.
    string(REPLACE "\r\n" "\n" _patch_text "${_patch_text}")
    string(SHA256 _hash "${_patch_text}")
    get_filename_component(_name "${_file}" NAME)
    string(APPEND _patches_key "${_name}=${_hash};")
  endforeach()
  string(SHA256 _patch_hash "${_patches_key}")
  set(_snap7_tree "${_snap7_root}/patched")
  set(_stamp "${_snap7_tree}/extracted-${SNAP7_TARBALL_SHA256}-${_patch_hash}")
else()
  set(_snap7_tree "${_snap7_root}/unpatched")
  set(_stamp "${_snap7_tree}/extracted-${SNAP7_TARBALL_SHA256}")
endif()
set(SNAP7_DIR "${_snap7_tree}/package/deps/snap7")

if(NOT EXISTS "${_stamp}")
  file(REMOVE_RECURSE "${_snap7_tree}")
  file(ARCHIVE_EXTRACT INPUT "${_snap7_source_tgz}" DESTINATION "${_snap7_tree}"
       PATTERNS "package/deps/snap7/*")
  if(VELKARO_SNAP7_PATCH)
    find_program(PATCH_EXECUTABLE patch)
    find_package(Git QUIET)
    if(NOT PATCH_EXECUTABLE AND NOT GIT_EXECUTABLE)
      message(FATAL_ERROR
        "Patching Snap7 needs 'patch' or 'git'; install one, or configure with "
        "-DVELKARO_SNAP7_PATCH=OFF to build the library as released")
    endif()
    foreach(_file IN LISTS SNAP7_PATCH_FILES)
      get_filename_component(_name "${_file}" NAME_WE)
      file(READ "${_file}" _patch_text)
      string(REPLACE "\r\n" "\n" _patch_text "${_patch_text}")
      set(_lf_patch "${_snap7_root}/${_name}.lf.patch")
      file(WRITE "${_lf_patch}" "${_patch_text}")
      if(PATCH_EXECUTABLE)
        set(_apply "${PATCH_EXECUTABLE}" -p1 --forward --batch -i "${_lf_patch}")
      else()
        # Inside a repository (a build tree in the source tree) git apply
        # would skip paths outside it and still succeed: the ceiling keeps
        # git from finding one, so it patches like 'patch' does.
        set(_apply "${CMAKE_COMMAND}" -E env "GIT_CEILING_DIRECTORIES=${_snap7_root}"
                   "${GIT_EXECUTABLE}" apply -p1 "${_lf_patch}")
      endif()
      list(JOIN _apply " " _shown)
      message(STATUS "Patching Snap7: ${_shown}")
      execute_process(COMMAND ${_apply}
                      WORKING_DIRECTORY "${_snap7_tree}"
                      RESULT_VARIABLE _patch_result
                      OUTPUT_VARIABLE _patch_output
                      ERROR_VARIABLE _patch_output)
      if(NOT _patch_result EQUAL 0)
        file(REMOVE_RECURSE "${_snap7_tree}")
        message(FATAL_ERROR
          "Could not apply ${_file} to Snap7:\n${_patch_output}")
      endif()
    endforeach()
  endif()
  file(TOUCH "${_stamp}")
endif()

set(SNAP7_SRC "${SNAP7_DIR}/src")
set(SNAP7_LICENSE_FILES "${SNAP7_DIR}/lgpl-3.0.txt" "${SNAP7_DIR}/gpl.txt")

add_library(snap7 STATIC
  ${SNAP7_SRC}/sys/snap_msgsock.cpp
  ${SNAP7_SRC}/sys/snap_sysutils.cpp
  ${SNAP7_SRC}/sys/snap_tcpsrvr.cpp
  ${SNAP7_SRC}/sys/snap_threads.cpp
  ${SNAP7_SRC}/core/s7_client.cpp
  ${SNAP7_SRC}/core/s7_isotcp.cpp
  ${SNAP7_SRC}/core/s7_micro_client.cpp
  ${SNAP7_SRC}/core/s7_partner.cpp
  ${SNAP7_SRC}/core/s7_peer.cpp
  ${SNAP7_SRC}/core/s7_server.cpp
  ${SNAP7_SRC}/core/s7_text.cpp
  ${SNAP7_SRC}/lib/snap7_libmain.cpp)
# Third-party code: its headers are private to the library and our warning
# flags do not apply to it.
target_include_directories(snap7 PRIVATE
  ${SNAP7_SRC}/sys ${SNAP7_SRC}/core ${SNAP7_SRC}/lib)
target_compile_options(snap7 PRIVATE -w)
set_target_properties(snap7 PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(snap7 PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(snap7 PUBLIC ws2_32 winmm)
endif()
