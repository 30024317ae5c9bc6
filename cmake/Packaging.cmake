# SPDX-License-Identifier: MIT
# Installation of the desktop integration and the Debian package.
include(GNUInstallDirs)

option(TARVIO_INSTALL_AUTOSTART "Start Tarvio Update with every desktop session" OFF)

install(FILES ${PROJECT_SOURCE_DIR}/dist/tarvioupdate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The tray and window pictures double as the theme icons, so the two never drift apart.
set(_tarvio_icons 16 tarvio-16.png 32 tarvio.png 64 tarvio-64.png)
while(_tarvio_icons)
    list(POP_FRONT _tarvio_icons size file)
    install(FILES ${PROJECT_SOURCE_DIR}/client/shell/resources/${file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvioupdate.png)
endwhile()

# Desktop sessions look for autostart entries in /etc/xdg only (XDG_CONFIG_DIRS), so a
# system-wide install puts it there; an install into a private prefix keeps it inside.
# Decided at install time: `cmake --install --prefix` may differ from the configured one.
if(TARVIO_INSTALL_AUTOSTART)
    set(TARVIO_AUTOSTART_SOURCE ${PROJECT_SOURCE_DIR}/dist/tarvioupdate-autostart.desktop)
    install(CODE "set(TARVIO_AUTOSTART_SOURCE \"${TARVIO_AUTOSTART_SOURCE}\")")
    install(CODE [[
        if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
            set(autostart_dir /etc/xdg/autostart)
        else()
            set(autostart_dir ${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart)
        endif()
        file(INSTALL ${TARVIO_AUTOSTART_SOURCE} DESTINATION ${autostart_dir}
             RENAME tarvioupdate.desktop)
    ]])
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvioupdate)
set(CPACK_PACKAGE_VENDOR "Tarvio Update developers")
set(CPACK_PACKAGE_CONTACT "Tarvio Update developers <support@tarvio.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs into the staging folder through DESTDIR, so the install scripts see /usr as
# the prefix and put /etc files where they belong.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps fills Depends from the libraries the executables link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
