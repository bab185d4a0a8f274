# What `cmake --install` puts where, the files generated for it (manual pages, shell completion,
# icons), and the Debian packages CPack makes from it:
#
#   portelle      the programs, the network helper, the model table, manual pages, completion,
#                 desktop entries, icons and the AppStream file
#   portelle-lab  the simulator and the lab scripts (test tools, kept out of the main package)
include(GNUInstallDirs)

set(PORTELLE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/portelle)
set(generated ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${generated}/man ${generated}/completions ${generated}/icons)

# --- Programs -----------------------------------------------------------------------------------
set(programs portelle-cli)
foreach(program portelle netloom)
  if(TARGET ${program})
    list(APPEND programs ${program})
  endif()
endforeach()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT portelle)
install(TARGETS portelle-netpriv RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/portelle
        COMPONENT portelle)
# The virtual COM ports' redirector and its systemd user unit (`systemctl --user enable --now
# portelle-redirector`); the utility also starts it on demand.
install(TARGETS portelle-redirector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT portelle)
install(FILES ${PROJECT_SOURCE_DIR}/share/systemd/portelle-redirector.service
        DESTINATION lib/systemd/user COMPONENT portelle)

# --- Manual pages and completion, printed by the built programs from their own option tables --
set(docs)
foreach(program IN LISTS programs)
  set(page ${generated}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DARGUMENT=--man
            -DOUTPUT=${generated}/man/${program}.1 -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    COMMAND gzip -9nf ${generated}/man/${program}.1
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND docs ${page})
endforeach()
set(completion ${generated}/completions/portelle-cli)
add_custom_command(
  OUTPUT ${completion}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:portelle-cli> -DARGUMENT=--bash-completion
          -DOUTPUT=${completion} -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
  DEPENDS portelle-cli ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
  COMMENT "bash completion of portelle-cli"
  VERBATIM)
list(APPEND docs ${completion})

# --- Desktop entries, icons, AppStream ---------------------------------------------------------
set(desktop ${PROJECT_SOURCE_DIR}/share/desktop)
set(apps)
if(TARGET portelle)
  list(APPEND apps org.portelle.Portelle)
endif()
if(TARGET netloom)
  list(APPEND apps org.portelle.Netloom)
endif()
find_program(RSVG_CONVERT rsvg-convert)
foreach(app IN LISTS apps)
  install(FILES ${desktop}/${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT portelle)
  install(FILES ${desktop}/${app}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT portelle)
  if(RSVG_CONVERT)
    foreach(size 16 24 32 48 64 128 256)
      set(png ${generated}/icons/${size}/${app}.png)
      add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${desktop}/${app}.svg
        DEPENDS ${desktop}/${app}.svg
        COMMENT "Icon ${app} ${size}x${size}")
      list(APPEND docs ${png})
      install(FILES ${png}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              COMPONENT portelle)
    endforeach()
  else()
    message(WARNING "rsvg-convert not found: the package gets the scalable icons only")
  endif()
endforeach()
if(TARGET portelle)
  configure_file(${desktop}/org.portelle.Portelle.metainfo.xml
                 ${generated}/org.portelle.Portelle.metainfo.xml @ONLY)
  install(FILES ${generated}/org.portelle.Portelle.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT portelle)
endif()
add_custom_target(package_files ALL DEPENDS ${docs})

foreach(program IN LISTS programs)
  install(FILES ${generated}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT portelle)
endforeach()
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT portelle)

# --- The lab package ----------------------------------------------------------------------------
set(PORTELLE_LAB_DIR ${CMAKE_INSTALL_LIBDIR}/portelle-lab)
install(TARGETS portelle-sim RUNTIME DESTINATION ${PORTELLE_LAB_DIR} COMPONENT lab)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/lab/lab.sh ${PROJECT_SOURCE_DIR}/lab/fleetcheck.py
        DESTINATION ${PORTELLE_LAB_DIR}/lab COMPONENT lab)
install(FILES ${PROJECT_SOURCE_DIR}/lab/wait.sh ${PROJECT_SOURCE_DIR}/lab/testlib.sh
        DESTINATION ${PORTELLE_LAB_DIR}/lab COMPONENT lab)

# --- Debian metadata, per package (a native package: its own changelog.gz) ---------------------
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package portelle portelle-lab)
  set(dir ${generated}/doc/${package})
  file(MAKE_DIRECTORY ${dir})
  file(
    WRITE ${dir}/changelog
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- Portelle developers <maintainers@portelle.invalid>  ${changelog_date}\n")
  add_custom_command(
    OUTPUT ${dir}/changelog.gz
    COMMAND gzip -9nkf ${dir}/changelog
    DEPENDS ${dir}/changelog)
  list(APPEND changelogs ${dir}/changelog.gz)
endforeach()
add_custom_target(package_changelogs ALL DEPENDS ${changelogs})
install(FILES ${PROJECT_SOURCE_DIR}/share/debian/copyright
              ${generated}/doc/portelle/changelog.gz DESTINATION ${PORTELLE_DOC_DIR}
        COMPONENT portelle)
install(FILES ${PROJECT_SOURCE_DIR}/share/debian/copyright
              ${generated}/doc/portelle-lab/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/portelle-lab COMPONENT lab)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME portelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Portelle developers")
set(CPACK_PACKAGE_CONTACT "Portelle developers <maintainers@portelle.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug symbols stay in the build folder; the packages carry stripped programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL portelle lab)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://portelle.invalid/")
set(CPACK_DEBIAN_PORTELLE_PACKAGE_NAME portelle)
set(CPACK_DEBIAN_PORTELLE_PACKAGE_RECOMMENDS "libcap2-bin")
set(CPACK_DEBIAN_PORTELLE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/share/debian/postinst)
set(CPACK_DEBIAN_PORTELLE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_COMPONENT_PORTELLE_DESCRIPTION
       "find and configure networked serial servers and gateways\n"
       "Portelle searches the local network for serial device servers, protocol\n"
       "gateways, wireless units and managed switches, and sets their network and\n"
       "serial port settings. The package holds the window programs portelle and\n"
       "netloom, the command-line portelle-cli for scripts, and a small helper that\n"
       "alone holds the network capabilities the programs need for a few steps, so\n"
       "they run as an ordinary user.")
set(CPACK_DEBIAN_LAB_PACKAGE_NAME portelle-lab)
set(CPACK_DEBIAN_LAB_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_LAB_PACKAGE_DEPENDS "iproute2, python3")
string(CONCAT CPACK_COMPONENT_LAB_DESCRIPTION
       "simulated device fleet and private test network for portelle\n"
       "A simulator that answers as many serial servers, gateways and switches, and\n"
       "scripts that build a private network in Linux network namespaces to run\n"
       "portelle against it without a real LAN. For testing; not needed to use\n"
       "portelle.")
include(CPack)
