# SPDX-License-Identifier: MIT
# Installation of the desktop integration and the Debian package.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/dist/tarvioupdate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The tray and window pictures double as the theme icons, so the two never drift apart.
set(_tarvio_icons 16 tarvio-16.png 32 tarvio.png 64 tarvio-64.png)
while(_tarvio_icons)
    list(POP_FRONT _tarvio_icons size file)
    install(FILES ${PROJECT_SOURCE_DIR}/client/shell/resources/${file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvioupdate.png)
    string(REPLACE ".png" "-warning.png" warning_file ${file})
    install(FILES ${PROJECT_SOURCE_DIR}/client/shell/resources/${warning_file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvioupdate-warning.png)
endwhile()

# Nothing starts with every user's session: the autostart entry waits in the package's
# data folder, and a user (or the window's "start at login" choice) copies it into
# ~/.config/autostart to start the program at that user's login.
install(FILES ${PROJECT_SOURCE_DIR}/dist/tarvioupdate-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvioupdate/autostart
        RENAME tarvioupdate.desktop)

# Debian looks for a package's licence here, under the package's own name.
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvioupdate)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvioupdate)
set(CPACK_PACKAGE_VENDOR "Tarvio Update developers")
set(CPACK_PACKAGE_CONTACT "Tarvio Update developers <support@tarvio.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs into the staging folder through DESTDIR, so the install scripts see /usr as
# the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps fills Depends from the libraries the executables link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The services tarvkeep installed outlive a removal and go with a purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
