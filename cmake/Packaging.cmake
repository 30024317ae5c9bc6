# SPDX-License-Identifier: MIT
# Installation of the desktop integration and the two Debian packages: tarvioupdate-headless
# (tarvioctl, tarvkeep, their pages and completions: no graphical library) and tarvioupdate
# (the window and its desktop files), which depends on it.
include(GNUInstallDirs)

set(TARVIO_HEADLESS_PACKAGE tarvioupdate-headless)
set(TARVIO_DESKTOP_PACKAGE tarvioupdate)

install(FILES ${PROJECT_SOURCE_DIR}/dist/tarvioupdate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/dist/example.tarvio.TarvioUpdate.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

# The tray and window pictures double as the theme icons, so the two never drift apart.
set(_tarvio_icons 16 client/shell/resources/tarvio-16.png 32 client/shell/resources/tarvio.png
    48 dist/icons/tarvioupdate-48.png 64 client/shell/resources/tarvio-64.png)
while(_tarvio_icons)
    list(POP_FRONT _tarvio_icons size file)
    install(FILES ${PROJECT_SOURCE_DIR}/${file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvioupdate.png COMPONENT desktop)
    string(REPLACE ".png" "-warning.png" warning_file ${file})
    install(FILES ${PROJECT_SOURCE_DIR}/${warning_file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvioupdate-warning.png COMPONENT desktop)
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/tarvioupdate.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)

# Nothing starts with every user's session: the autostart entry waits in the package's
# data folder, and a user (or the window's "start at login" choice) copies it into
# ~/.config/autostart to start the program at that user's login.
install(FILES ${PROJECT_SOURCE_DIR}/dist/tarvioupdate-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvioupdate/autostart
        RENAME tarvioupdate.desktop COMPONENT desktop)

# Debian looks for a package's licence and its changelog here, under the package's own
# name. The changelog is compressed without a time stamp, so builds are reproducible.
set(_changelog ${CMAKE_BINARY_DIR}/dist/changelog.Debian)
add_custom_command(
    OUTPUT ${_changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/dist/debian/changelog ${_changelog}
    COMMAND gzip -9nf ${_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/dist/debian/changelog
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${_changelog}.gz)
# Lintian's overrides, each with its reason in the file; the headless package's also
# cover the keyring helper it carries.
set(_overrides_headless ${PROJECT_SOURCE_DIR}/dist/debian/lintian-overrides-headless)
set(_overrides_desktop ${PROJECT_SOURCE_DIR}/dist/debian/lintian-overrides)
foreach(_component headless desktop)
    string(TOUPPER ${_component} _upper)
    set(_package ${TARVIO_${_upper}_PACKAGE})
    install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright ${_changelog}.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
    install(FILES ${_overrides_${_component}}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${_package}
            COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvioupdate)
set(CPACK_PACKAGE_VENDOR "Tarvio Update developers")
set(CPACK_PACKAGE_CONTACT "Tarvio Update developers <support@tarvio.example>")
# Each package's description below starts with its own summary line: CPackDeb puts the
# general summary before it unless that is CPack's default text, which it leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs into the staging folder through DESTDIR, so the install scripts see /usr as
# the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL headless desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision: the changelog's first entry names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(_tarvio_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE tarvioupdate)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarvio.example/)
# dpkg-shlibdeps fills Depends from the libraries each package's executables link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME ${TARVIO_HEADLESS_PACKAGE})
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${TARVIO_DESKTOP_PACKAGE})
# Earlier versions were one package with every program in it.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_BREAKS "tarvioupdate (<< ${_tarvio_deb_version})")
set(CPACK_DEBIAN_HEADLESS_PACKAGE_REPLACES "tarvioupdate (<< ${_tarvio_deb_version})")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "${TARVIO_HEADLESS_PACKAGE} (= ${_tarvio_deb_version})")
# QtKeychain loads libsecret when it runs: the desktop keyring needs it, a server does not.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_RECOMMENDS "libsecret-1-0")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "libsecret-1-0")
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION net)
# The services tarvkeep installed outlive a removal and go with a purge.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/postrm)

set(CPACK_COMPONENT_HEADLESS_DESCRIPTION
    "dynamic-DNS update client for servers, and its service wrapper
Tarvio Update keeps the host names of a dynamic-DNS account pointing at the
current Internet address of the machine it runs on.
.
This package brings what a server needs, without any graphical library:
tarvioctl stores the account, downloads and chooses its hosts, checks the
address and updates the hosts from the shell; tarvkeep runs the client as a
sandboxed systemd service that tells systemd when it is ready and that it
still runs.")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "dynamic-DNS update client for the desktop tray
Tarvio Update keeps the host names of a dynamic-DNS account pointing at the
current Internet address of the machine it runs on.
.
This package brings the windowed client: it sits in the tray, checks the
address on a timer, after network changes, after a wake from sleep and when
the home router reports a new address, updates the hosts that no longer
match, downloads the account's host list and keeps a status list and monthly
log files.")
include(CPack)
