# SPDX-License-Identifier: MIT
# Manual pages and shell completion. The pages of the two client programs are made from
# their own --help at build time (HelpToMan.cmake), so they cannot drift from the
# programs; tarvkeep's page says more than its usage (the unit, proxies, files), so it is
# written by hand, as is the page of tarvio.ini.
include(GNUInstallDirs)

set(TARVIO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(_man_sources ${PROJECT_SOURCE_DIR}/dist/man)
set(_man_pages)

# gzip -n leaves out the name and time, so the same help gives the same file.
function(tarvio_help_man_page target section summary)
    set(page ${TARVIO_MAN_DIR}/${target}.${section})
    add_custom_command(
        OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIO_MAN_DIR}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target}
                -DSECTION=${section} -DSUMMARY=${summary} ${ARGN}
                -DEXTRA=${_man_sources}/${target}.roff -DOUTPUT=${page}
                -P ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
        COMMAND gzip -9nkf ${page}
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
                ${_man_sources}/${target}.roff
        COMMENT "Manual page ${target}(${section}) from ${target} --help"
        VERBATIM)
    set(_man_pages ${_man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

tarvio_help_man_page(tarvioupdate 1 "keep a dynamic-DNS account's host names at this machine's address")
tarvio_help_man_page(tarvioctl 1 "set up and run Tarvio Update from the command line"
                     -DCOMMANDS=Commands)

set(_tarvkeep_page ${TARVIO_MAN_DIR}/tarvkeep.8)
add_custom_command(
    OUTPUT ${_tarvkeep_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIO_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${_man_sources}/tarvkeep.8 ${_tarvkeep_page}
    COMMAND gzip -9nkf ${_tarvkeep_page}
    DEPENDS ${_man_sources}/tarvkeep.8
    VERBATIM)
list(APPEND _man_pages ${_tarvkeep_page}.gz)

# tarvio.ini(5) describes a file, not a program's command line: written by hand.
set(_ini_page ${TARVIO_MAN_DIR}/tarvio.ini.5)
add_custom_command(
    OUTPUT ${_ini_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIO_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${_man_sources}/tarvio.ini.5 ${_ini_page}
    COMMAND gzip -9nkf ${_ini_page}
    DEPENDS ${_man_sources}/tarvio.ini.5
    VERBATIM)
list(APPEND _man_pages ${_ini_page}.gz)

add_custom_target(man_pages ALL DEPENDS ${_man_pages})

install(FILES ${TARVIO_MAN_DIR}/tarvioupdate.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT desktop)
install(FILES ${TARVIO_MAN_DIR}/tarvioctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TARVIO_MAN_DIR}/tarvio.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${TARVIO_MAN_DIR}/tarvkeep.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/tarvioctl
              ${PROJECT_SOURCE_DIR}/dist/bash-completion/tarvkeep
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/tarvioupdate
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT desktop)
