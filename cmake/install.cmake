# Installation: the program, the framework library, the help client with
# its header, pkg-config file and CMake package, manual pages, the desktop
# entry and the app-defaults of the class "floxen".
install(TARGETS drovel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tev LIBRARY DESTINATION ${DROVEL_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS qelhelp EXPORT qelhelpTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES helpclient/qelhelp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qelhelpTargets NAMESPACE qelhelp:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qelhelp)
include(CMakePackageConfigHelpers)
configure_file(helpclient/qelhelpConfig.cmake.in qelhelpConfig.cmake @ONLY)
write_basic_package_version_file(qelhelpConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/qelhelpConfig.cmake ${CMAKE_BINARY_DIR}/qelhelpConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qelhelp)
# The pkg-config file names the absolute prefix of the install, written
# when installing (so a --prefix given only to cmake --install is
# followed), and its directories as pkg-config's own variables below it:
# for /usr they are the system's directories, which pkg-config leaves out.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QELHELP_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QELHELP_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(QELHELP_PC_PREFIX "@QELHELP_PC_PREFIX@")
configure_file(helpclient/qelhelp.pc.in qelhelp.pc.in @ONLY)
install(CODE "
  set(QELHELP_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/qelhelp.pc.in\" \"${CMAKE_BINARY_DIR}/installed/qelhelp.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/installed/qelhelp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The manual pages carry the project's version and the date of its
# changelog's latest entry ("December 2026"); drovel(1) names the programs
# configured for this platform.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog changelog_dates REGEX "^ -- .*  [A-Z][a-z][a-z], [ 0-9][0-9] [A-Z][a-z][a-z] [0-9]+ ")
list(GET changelog_dates 0 changelog_date)
string(REGEX REPLACE ".*, [ 0-9][0-9] ([A-Z][a-z][a-z]) ([0-9]+) .*" "\\1;\\2" changelog_date "${changelog_date}")
list(GET changelog_date 0 changelog_month)
list(GET changelog_date 1 changelog_year)
set(month_names Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August Sep September
  Oct October Nov November Dec December)
list(FIND month_names ${changelog_month} month_at)
if(month_at LESS 0)
  message(FATAL_ERROR "debian/changelog: no month \"${changelog_month}\" in its latest entry's date")
endif()
math(EXPR month_at "${month_at} + 1")
list(GET month_names ${month_at} month_name)
set(DROVEL_MAN_DATE "${month_name} ${changelog_year}")
configure_file(man/drovel.1.in ${CMAKE_BINARY_DIR}/man/drovel.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/drovel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(library_pages qelhelp.3 QelHelpInit.3 QelHelpMsg.3 QelHelpIndexMsg.3)
foreach(page ${library_pages})
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()
install(FILES data/drovel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Into the live system (no DESTDIR): the desktop database lists drovel for
# its types at once. A package leaves this to the system's triggers.
install(CODE "
  find_program(drovel_update_desktop_database update-desktop-database)
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND drovel_update_desktop_database)
    execute_process(COMMAND \${drovel_update_desktop_database} -q \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  endif()")

# The app-defaults file of the class floxen goes where Xt looks for the
# prefix that the install uses (decided at install time, so that a build
# tree configured for one prefix and installed into another does right):
# xt's appdefaultdir when installing into xt's own prefix, otherwise
# share/X11/app-defaults below the prefix (where Xt looks only when told,
# XFILESEARCHPATH; the program's built-in resources serve there).
# DROVEL_APP_DEFAULTS_DIR, when set, is used as it is.
pkg_get_variable(XT_APPDEFAULTDIR xt appdefaultdir)
pkg_get_variable(XT_PREFIX xt prefix)
set(DROVEL_APP_DEFAULTS_DIR "" CACHE PATH "Where to install the app-defaults of the class floxen (empty: where Xt looks)")
if(DROVEL_APP_DEFAULTS_DIR)
  install(FILES data/floxen.ad DESTINATION ${DROVEL_APP_DEFAULTS_DIR} RENAME floxen)
else()
  install(CODE "
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${XT_PREFIX}\" AND NOT \"${XT_APPDEFAULTDIR}\" STREQUAL \"\")
      set(drovel_appdefaultdir \"${XT_APPDEFAULTDIR}\")
    else()
      set(drovel_appdefaultdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/X11/app-defaults\")
    endif()
    file(INSTALL DESTINATION \"\${drovel_appdefaultdir}\" TYPE FILE RENAME floxen
         FILES \"${CMAKE_SOURCE_DIR}/data/floxen.ad\")")
endif()
