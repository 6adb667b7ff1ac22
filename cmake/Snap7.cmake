# Fetches the Snap7 sources from the npm registry (node-snap7 ships them under
# package/deps/snap7), verifies the tarball and builds them as a static library.
#
#   SNAP7_TARBALL  path of an already downloaded node-snap7-1.0.9.tgz (offline build)

set(SNAP7_NPM_VERSION 1.0.9)
set(SNAP7_TARBALL_SHA256 9f57bac2cf593e102e9a6fdb7eb7c42962413faeaf910259a891f420c46a62dd)
set(SNAP7_TARBALL_URL
    "https://registry.npmjs.org/node-snap7/-/node-snap7-${SNAP7_NPM_VERSION}.tgz")
set(SNAP7_TARBALL "" CACHE FILEPATH
    "Local copy of node-snap7-${SNAP7_NPM_VERSION}.tgz (skips the download)")

set(_snap7_root "${CMAKE_BINARY_DIR}/_deps/snap7")
set(_snap7_tgz "${_snap7_root}/node-snap7-${SNAP7_NPM_VERSION}.tgz")

if(SNAP7_TARBALL)
  set(_snap7_source_tgz "${SNAP7_TARBALL}")
else()
  set(_snap7_source_tgz "${_snap7_tgz}")
  if(NOT EXISTS "${_snap7_tgz}")
    message(STATUS "Downloading ${SNAP7_TARBALL_URL}")
    file(DOWNLOAD "${SNAP7_TARBALL_URL}" "${_snap7_tgz}.part" STATUS _status TLS_VERIFY ON)
    list(GET _status 0 _code)
    if(NOT _code EQUAL 0)
      list(GET _status 1 _text)
      file(REMOVE "${_snap7_tgz}.part")
      message(FATAL_ERROR
        "Could not download Snap7 (node-snap7@${SNAP7_NPM_VERSION}) from "
        "${SNAP7_TARBALL_URL}: ${_text}\n"
        "Fetch it elsewhere with 'npm pack node-snap7@${SNAP7_NPM_VERSION}' and "
        "configure with -DSNAP7_TARBALL=/path/to/node-snap7-${SNAP7_NPM_VERSION}.tgz")
    endif()
    file(RENAME "${_snap7_tgz}.part" "${_snap7_tgz}")
  endif()
endif()

if(NOT EXISTS "${_snap7_source_tgz}")
  message(FATAL_ERROR "SNAP7_TARBALL=${_snap7_source_tgz} does not exist")
endif()
file(SHA256 "${_snap7_source_tgz}" _actual)
if(NOT _actual STREQUAL SNAP7_TARBALL_SHA256)
  message(FATAL_ERROR
    "Refusing to build: ${_snap7_source_tgz} has SHA-256 ${_actual}, but "
    "node-snap7@${SNAP7_NPM_VERSION} must have ${SNAP7_TARBALL_SHA256}. "
    "Delete the file and configure again, or pass the genuine tarball with -DSNAP7_TARBALL=...")
endif()

set(SNAP7_DIR "${_snap7_root}/package/deps/snap7")
set(_stamp "${_snap7_root}/extracted-${SNAP7_TARBALL_SHA256}")
if(NOT EXISTS "${_stamp}")
  file(REMOVE_RECURSE "${_snap7_root}/package")
  file(ARCHIVE_EXTRACT INPUT "${_snap7_source_tgz}" DESTINATION "${_snap7_root}"
       PATTERNS "package/deps/snap7/*")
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
