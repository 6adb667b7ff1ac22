# Install rules and the Debian package of Velkaro.
#
#   cmake --install <build> [--prefix /usr/local]     install into a prefix
#   cd <build> && cpack -G DEB                         build velkaro_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after the targets
# velkaro (and velkaro-sim, when it is built) exist.

include_guard(GLOBAL)
include(GNUInstallDirs)

install(TARGETS velkaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The output flavour follows the program name, so the two aliases must keep
# theirs: copies on Windows (made next to velkaro by the build), relative
# symbolic links elsewhere. The links are made at install time in the prefix
# of that moment, which is the staging directory when CPack runs the rules.
if(WIN32)
  foreach(alias IN LISTS VELKARO_ALIASES)
    install(PROGRAMS
            "$<TARGET_FILE_DIR:velkaro>/${alias}${CMAKE_EXECUTABLE_SUFFIX}"
            DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
else()
  foreach(alias IN LISTS VELKARO_ALIASES)
    install(CODE "
      set(_bindir \"${CMAKE_INSTALL_BINDIR}\")
      if(NOT IS_ABSOLUTE \"\${_bindir}\")
        set(_bindir \"\${CMAKE_INSTALL_PREFIX}/\${_bindir}\")
      endif()
      set(_link \"\$ENV{DESTDIR}\${_bindir}/${alias}\")
      message(STATUS \"Installing: \${_link} -> velkaro\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_bindir}\")
      file(REMOVE \"\${_link}\")
      file(CREATE_LINK velkaro \"\${_link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
    ")
  endforeach()
endif()

if(TARGET velkaro-sim)
  install(TARGETS velkaro-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The man page, compressed as Debian expects it where gzip is at hand.
set(_velkaro_man "${CMAKE_SOURCE_DIR}/docs/velkaro.1")
find_program(VELKARO_GZIP gzip)
if(VELKARO_GZIP)
  set(_velkaro_man_gz "${CMAKE_BINARY_DIR}/man/velkaro.1.gz")
  add_custom_command(
    OUTPUT "${_velkaro_man_gz}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND ${CMAKE_COMMAND} -E copy "${_velkaro_man}" "${CMAKE_BINARY_DIR}/man/velkaro.1"
    COMMAND "${VELKARO_GZIP}" -9nf "${CMAKE_BINARY_DIR}/man/velkaro.1"
    DEPENDS "${_velkaro_man}"
    COMMENT "Compressing the man page"
    VERBATIM)
  add_custom_target(velkaro_man ALL DEPENDS "${_velkaro_man_gz}")
  install(FILES "${_velkaro_man_gz}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES "${_velkaro_man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(DIRECTORY "${CMAKE_SOURCE_DIR}/profiles/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/profiles
        FILES_MATCHING PATTERN "*.Prf")

# The monitoring-host wrappers (docs/monitoring-hosts.md) under
# share/velkaro/hosts: the Linux scripts with their executable bits, or on
# Windows the cmd and PowerShell ones.
if(WIN32)
  install(FILES "${CMAKE_SOURCE_DIR}/hosts/windows/velkaro.cmd"
                "${CMAKE_SOURCE_DIR}/hosts/windows/velkaro-statistic-monitor.ps1"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/windows)
else()
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-prtg.sh"
                   "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-statistic-monitor.sh"
                   "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-context-monitor.sh"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/linux)
endif()

# Guides, the project's README, and the licence texts of the Snap7 library
# that is linked into the programs.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/"
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md")
if(EXISTS "${CMAKE_SOURCE_DIR}/README.md")
  install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${SNAP7_LICENSE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A modified Snap7 carries its modifications (see THIRD-PARTY-NOTICE.md).
if(VELKARO_SNAP7_PATCH AND SNAP7_PATCH_FILES)
  install(FILES ${SNAP7_PATCH_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Packages: the Debian package (a ZIP archive on Windows).
set(CPACK_PACKAGE_NAME velkaro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velkaro team")
set(CPACK_PACKAGE_CONTACT "Velkaro team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Command-line sensor that reads SZLs of S7 and LOGO! controllers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Started once per measurement by a network-monitoring host, velkaro reads a
profile, connects to a Siemens S7 or LOGO! controller over the S7 protocol,
reads one system status list (SZL) and writes record count, record length and
size as channels of a result document: PRTG EXE/XML (velkaro), Statistic and
Message lines (velkaro-statistic) or ConText lines (velkaro-context).
Includes velkaro-sim, a simulated S7 controller for trying it out, and sample
profiles in /usr/share/velkaro/profiles.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velkaro team")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
