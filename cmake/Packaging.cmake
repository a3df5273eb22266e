# SPDX-License-Identifier: GPL-3.0-or-later
# Debian package of the program, its command-line face and the device emulator: `cpack -G DEB` in
# the build directory.
include(GNUInstallDirs)
set(CPACK_PACKAGE_CONTACT "Quillscope team <quillscope@example.invalid>")

# Desktop integration: a menu entry, the 256-px application icon and the AppStream metadata that
# software centres show.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillscope.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillscope.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/invalid.example.quillscope.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillscope-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillscope-cli)

# The watch service, one instance per adapter; installed, never enabled or started by the package.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/quillscope-watch@.service" DESTINATION lib/systemd/system)

# Manual pages and the Debian changelog (made from CHANGELOG.md), compressed with gzip -9n so that
# the same sources give the same bytes: no name and no time stamp in the gzip header.
find_program(QS_GZIP gzip)
if(NOT QS_GZIP)
    message(FATAL_ERROR "gzip not found: it compresses the manual pages and the changelog")
endif()
set(QS_PACKAGE_FILES_DIR ${CMAKE_BINARY_DIR}/package-files)
set(QS_MAN_PAGES quillscope.1 quillscope-cli.1 quillscope-devemu.1)
set(QS_PACKAGE_FILES "")
foreach(page ${QS_MAN_PAGES})
    set(compressed ${QS_PACKAGE_FILES_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page} ${QS_PACKAGE_FILES_DIR}/man/${page}
        COMMAND ${QS_GZIP} -9nf ${QS_PACKAGE_FILES_DIR}/man/${page}
        DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
    list(APPEND QS_PACKAGE_FILES ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(QS_CHANGELOG ${QS_PACKAGE_FILES_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QS_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${QS_PACKAGE_FILES_DIR}/changelog
            -DPACKAGE=quillscope "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
            -P ${CMAKE_SOURCE_DIR}/cmake/DebianChangelog.cmake
    COMMAND ${QS_GZIP} -9nf ${QS_PACKAGE_FILES_DIR}/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/DebianChangelog.cmake
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
list(APPEND QS_PACKAGE_FILES ${QS_CHANGELOG})
add_custom_target(package_files ALL DEPENDS ${QS_PACKAGE_FILES})
# A native package's changelog is changelog.gz; the copyright file is in the DEP-5 format.
install(FILES ${QS_CHANGELOG} ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillscope)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillscope)
set(CPACK_PACKAGE_VENDOR "Quillscope team")
# The project version has no patch number; Debian versions carry three parts.
if(PROJECT_VERSION_PATCH STREQUAL "")
    set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0")
else()
    set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds and configures managed network devices on the local segment")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillscope broadcasts a discovery request on every network adapter and lists
the managed devices that answer on the local Ethernet segment: name, model,
version, IP address and mode, netmask, gateway and MAC address. After signing
in to a device it sets the device's address, netmask, gateway and name,
reboots it or restores its factory settings. Device lists can be saved to and
loaded from JSON files.
.
quillscope-cli does the same from a terminal or a script: list and watch
devices, set, reboot and restore them, or apply a whole device list, each
change confirmed by the device's own replies.
.
The package also contains quillscope-devemu, an emulator that answers like
such devices on an interface, for trying the program without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(QS_DPKG dpkg)
if(QS_DPKG)
    execute_process(COMMAND ${QS_DPKG} --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# The post-install step runs setcap; the window's Chinese texts need a font that has them; history
# needs Qt SQL's SQLite driver, a plugin that dpkg-shlibdeps cannot see. The libraries' packages come
# from dpkg-shlibdeps (which needs `file`).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, fonts-wqy-microhei, libqt5sql5-sqlite")
find_program(QS_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QS_FILE_UTILITY file)
if(QS_DPKG_SHLIBDEPS AND QS_FILE_UTILITY)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    message(STATUS "dpkg-shlibdeps or file not found: the Debian package lists only libcap2-bin as dependency")
endif()
# Maintainer scripts get mode 0755 regardless of their mode in the source tree.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
