# Install rules and the Debian packages of Velkaro.
#
#   cmake --install <build> [--prefix /usr/local]     install everything
#   cd <build> && cpack -G DEB                         build two packages:
#     velkaro_<version>_<arch>.deb      the sensor for monitoring hosts
#     velkaro-sim_<version>_<arch>.deb  the simulated controller, for trying
#                                       a setup; production hosts leave it out
#
# Every install rule belongs to one of two components, which CPack turns into
# the two packages: "sensor" (package velkaro) and "simulator" (package
# velkaro-sim). A rule that names no component belongs to the sensor. Build
# the packages from a build configured with -DVELKARO_BUILD_TESTS=OFF: cpack
# builds every target first.
#
# Included at the end of the top-level CMakeLists.txt, after the targets
# velkaro (and velkaro-sim, when it is built) exist.

include_guard(GLOBAL)
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME sensor)
set(VELKARO_SIM_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velkaro-sim)
set(VELKARO_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/debian")

# velkaro_install_link(LINK TARGET COMPONENT): a relative symbolic link LINK
# (a path under the install prefix) pointing to TARGET. The link is made at
# install time in the prefix of that moment, which is the staging directory
# when CPack runs the rules.
function(velkaro_install_link link target component)
  install(CODE "
    set(_link \"${link}\")
    if(NOT IS_ABSOLUTE \"\${_link}\")
      set(_link \"\${CMAKE_INSTALL_PREFIX}/\${_link}\")
    endif()
    set(_link \"\$ENV{DESTDIR}\${_link}\")
    message(STATUS \"Installing: \${_link} -> ${target}\")
    get_filename_component(_dir \"\${_link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${_dir}\")
    file(REMOVE \"\${_link}\")
    file(CREATE_LINK \"${target}\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  " COMPONENT ${component})
endfunction()

# velkaro_install_program(TARGET COMPONENT): the program into the bindir.
# Where the install strips (cpack, cmake --install --strip), it also drops
# the .comment section (compiler versions), as Debian's own packages do.
function(velkaro_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${component})
  if(CMAKE_OBJCOPY AND NOT WIN32)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        set(_program \"${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
        if(NOT IS_ABSOLUTE \"\${_program}\")
          set(_program \"\${CMAKE_INSTALL_PREFIX}/\${_program}\")
        endif()
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${_program}\"
                        RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
          message(FATAL_ERROR \"objcopy failed on \${_program}\")
        endif()
      endif()
    " COMPONENT ${component})
  endif()
endfunction()

# velkaro_gzip(SOURCE NAME OUT-VAR): SOURCE compressed as Debian wants it
# (gzip -9n, no time stamp) into <build>/gz/NAME.gz at build time; OUT-VAR
# receives that path, or SOURCE itself where gzip is not at hand.
find_program(VELKARO_GZIP gzip)
function(velkaro_gzip source name out_var)
  if(NOT VELKARO_GZIP)
    set(${out_var} "${source}" PARENT_SCOPE)
    return()
  endif()
  set(_dir "${CMAKE_BINARY_DIR}/gz")
  add_custom_command(
    OUTPUT "${_dir}/${name}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${_dir}/${name}"
    COMMAND "${VELKARO_GZIP}" -9nf "${_dir}/${name}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gz_${name}" _target)
  add_custom_target(${_target} ALL DEPENDS "${_dir}/${name}.gz")
  set(${out_var} "${_dir}/${name}.gz" PARENT_SCOPE)
endfunction()

# The sensor: velkaro and its flavour names, its manual, sample profiles,
# guides and licence texts.
velkaro_install_program(velkaro sensor)

# The output flavour follows the program name, so the four aliases must keep
# theirs: copies on Windows (made next to velkaro by the build), relative
# symbolic links elsewhere; their manual is velkaro's.
velkaro_gzip("${CMAKE_SOURCE_DIR}/docs/velkaro.1" velkaro.1 _velkaro_man)
install(FILES "${_velkaro_man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT sensor)
get_filename_component(_velkaro_man_name "${_velkaro_man}" NAME)
foreach(alias IN LISTS VELKARO_ALIASES)
  if(WIN32)
    install(PROGRAMS
            "$<TARGET_FILE_DIR:velkaro>/${alias}${CMAKE_EXECUTABLE_SUFFIX}"
            DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sensor)
  else()
    velkaro_install_link(${CMAKE_INSTALL_BINDIR}/${alias} velkaro sensor)
    string(REPLACE velkaro.1 ${alias}.1 _alias_man_name "${_velkaro_man_name}")
    velkaro_install_link(${CMAKE_INSTALL_MANDIR}/man1/${_alias_man_name}
                         ${_velkaro_man_name} sensor)
  endif()
endforeach()

install(DIRECTORY "${CMAKE_SOURCE_DIR}/profiles/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/profiles
        COMPONENT sensor
        FILES_MATCHING PATTERN "*.Prf")

# The monitoring-host wrappers (docs/monitoring-hosts.md) under
# share/velkaro/hosts: the Linux scripts with their executable bits and, for
# plugin-speaking hosts, the plugin wrappers with their object definitions
# and MRPE lines, the textfile wrapper for Prometheus' node_exporter with
# alerting rules; or on Windows the cmd and PowerShell ones.
if(WIN32)
  install(FILES "${CMAKE_SOURCE_DIR}/hosts/windows/velkaro.cmd"
                "${CMAKE_SOURCE_DIR}/hosts/windows/velkaro-statistic-monitor.ps1"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/windows
          COMPONENT sensor)
else()
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-prtg.sh"
                   "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-statistic-monitor.sh"
                   "${CMAKE_SOURCE_DIR}/hosts/linux/velkaro-context-monitor.sh"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/linux
          COMPONENT sensor)
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/hosts/plugin/check_velkaro"
                   "${CMAKE_SOURCE_DIR}/hosts/plugin/velkaro-zabbix.sh"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/plugin
          COMPONENT sensor)
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/hosts/prometheus/velkaro-textfile.sh"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/prometheus
          COMPONENT sensor)
  install(FILES "${CMAKE_SOURCE_DIR}/hosts/prometheus/velkaro-alerts.yml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/prometheus
          COMPONENT sensor)
  install(FILES "${CMAKE_SOURCE_DIR}/hosts/plugin/velkaro-nagios.cfg"
                "${CMAKE_SOURCE_DIR}/hosts/plugin/velkaro-icinga2.conf"
                "${CMAKE_SOURCE_DIR}/hosts/plugin/mrpe.cfg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/plugin
          COMPONENT sensor)
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/hosts/json/velkaro-json.sh"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/json
          COMPONENT sensor)
endif()
# The schema of the velkaro-json document, and the Zabbix template and the
# Telegraf settings that read it.
install(FILES "${CMAKE_SOURCE_DIR}/hosts/json/velkaro-json.schema.json"
              "${CMAKE_SOURCE_DIR}/hosts/json/velkaro-zabbix-template.yaml"
              "${CMAKE_SOURCE_DIR}/hosts/json/velkaro-telegraf.conf"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/json
        COMPONENT sensor)
# The prtg value lookups that rate the decoded health channels and name the
# states of switch values, for the host's lookups\custom folder.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/hosts/lookups/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velkaro/hosts/lookups
        COMPONENT sensor
        FILES_MATCHING PATTERN "*.ovl")

install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/"
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT sensor
        FILES_MATCHING PATTERN "*.md")
if(EXISTS "${CMAKE_SOURCE_DIR}/README.md")
  install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT sensor)
endif()

# The simulator: velkaro-sim and its manual.
if(TARGET velkaro-sim)
  velkaro_install_program(velkaro-sim simulator)
  velkaro_gzip("${CMAKE_SOURCE_DIR}/docs/velkaro-sim.1" velkaro-sim.1 _sim_man)
  install(FILES "${_sim_man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT simulator)
endif()

# Both programs link Snap7: each package carries the copyright file, the
# Snap7 notice and licence texts, and, for a modified Snap7, the
# modifications (see THIRD-PARTY-NOTICE.md). The Debian changelog goes into
# the packages only (CPack installs component by component), not into a
# plain cmake --install.
if(NOT WIN32)
  velkaro_gzip("${VELKARO_DEBIAN_DIR}/changelog" changelog.Debian _changelog)
endif()
set(_velkaro_docdirs sensor ${CMAKE_INSTALL_DOCDIR})
if(TARGET velkaro-sim)
  list(APPEND _velkaro_docdirs simulator ${VELKARO_SIM_DOCDIR})
endif()
while(_velkaro_docdirs)
  list(POP_FRONT _velkaro_docdirs _component _docdir)
  install(FILES "${VELKARO_DEBIAN_DIR}/copyright"
                "${CMAKE_SOURCE_DIR}/docs/THIRD-PARTY-NOTICE.md"
                ${SNAP7_LICENSE_FILES}
          DESTINATION ${_docdir} COMPONENT ${_component})
  if(VELKARO_SNAP7_PATCH AND SNAP7_PATCH_FILES)
    install(FILES ${SNAP7_PATCH_FILES} DESTINATION ${_docdir}
            COMPONENT ${_component})
  endif()
  if(NOT WIN32)
    install(FILES "${_changelog}" DESTINATION ${_docdir}
            COMPONENT ${_component} EXCLUDE_FROM_ALL)
  endif()
endwhile()

# The Debian revision of the packages; cmake/debian/changelog must open with
# an entry for <project version>-<revision>.
set(VELKARO_DEB_REVISION 1)
file(STRINGS "${VELKARO_DEBIAN_DIR}/changelog" _changelog_top LIMIT_COUNT 1)
set(_deb_version "${PROJECT_VERSION}-${VELKARO_DEB_REVISION}")
if(NOT _changelog_top MATCHES "^velkaro \\(${_deb_version}\\) ")
  message(WARNING
    "cmake/debian/changelog opens with '${_changelog_top}', not with an "
    "entry for ${_deb_version}: add one before building packages")
endif()

# Packages: two Debian packages (one ZIP archive of everything on Windows).
set(CPACK_PACKAGE_NAME velkaro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velkaro maintainers")
set(CPACK_PACKAGE_CONTACT "Velkaro maintainers <maintainers@velkaro.invalid>")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Command-line sensor for SZLs, health and process values of S7 and LOGO!")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_SENSOR_PACKAGE_NAME velkaro)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME velkaro-sim)
# The first line of a description is the package's summary.
set(CPACK_DEBIAN_SENSOR_DESCRIPTION
    "command-line sensor for SZLs, health and process values of S7 and LOGO!
Started once per measurement by a network-monitoring host, velkaro reads a
profile, connects to a Siemens S7 or LOGO! controller over the S7 protocol
and reads one system status list (SZL), the controller's whole health set
(operating mode, LEDs, protection, scan cycle, connections, diagnostic
buffer, work memory, stations of its IO systems) or the process values that
the profile describes, and writes them as channels of a result document:
PRTG EXE/XML (velkaro), Statistic and Message lines (velkaro-statistic),
ConText lines (velkaro-context), the status line and exit code of a
monitoring plugin for Nagios, Icinga and Checkmk (velkaro-plugin), the
Prometheus text format for node_exporter's textfile collector
(velkaro-openmetrics) or one JSON document for Zabbix, Telegraf and other
readers of JSON (velkaro-json).
Sample profiles are in /usr/share/velkaro/profiles. The simulated controller
for trying a setup is in the package velkaro-sim.")
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION
    "simulated S7 controller for trying the velkaro sensor
velkaro-sim answers S7 connections, the controller clock, the system status
lists (SZLs) that the Snap7 server knows and those of a health run, and reads
of process values, on an address and port of your choice, so that velkaro
and a monitoring host can be set up and tried without a controller. A tool
for testing; production hosts need only the package velkaro.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE velkaro)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELKARO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
