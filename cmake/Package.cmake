# Installation and the Debian packages that scripts/package builds: one package per program, each with
# its manual page, copyright and changelog (the wizard also with its menu entry and icon); dependencies
# come from dpkg-shlibdeps.

include(GNUInstallDirs)

set(TVK_PACKAGE_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/package-doc)

# Manual pages and changelogs are installed gzip-compressed (gzip -9n: reproducible), as Debian wants.
function(tvk_gzip source destination)
  add_custom_command(OUTPUT ${destination}
    COMMAND gzip -9n -c ${source} > ${destination}
    DEPENDS ${source} VERBATIM)
endfunction()

# tvk_package(COMPONENT TARGET MANPAGE SUMMARY DESCRIPTION)
function(tvk_package component target manpage summary description)
  set(docs ${TVK_PACKAGE_DOC_DIR}/${component})
  file(MAKE_DIRECTORY ${docs})
  get_filename_component(manname ${manpage} NAME)
  tvk_gzip(${PROJECT_SOURCE_DIR}/${manpage} ${docs}/${manname}.gz)
  tvk_gzip(${PROJECT_SOURCE_DIR}/resources/package/changelog ${docs}/changelog.gz)
  add_custom_target(${component}-package-docs ALL DEPENDS ${docs}/${manname}.gz ${docs}/changelog.gz)

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${docs}/${manname}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright ${docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})

  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
endfunction()

set(CPACK_COMPONENTS_ALL)
if(TARGET tvkimport)
  tvk_package(tvkimport tvkimport resources/man/tvkimport.1
    "import Outlook PST and OST files into a Tarvik server"
    "Copies mail with its folder tree, flags and categories, contacts and\ndistribution lists, appointments and tasks from Outlook personal folder files\n(PST) and Exchange caches (OST) into an account on a Tarvik collaboration\nserver over its SOAP interface. Runs unattended from an XML job file and\nresumes an interrupted import without losing or doubling items.")
  # Started without a job file, tvkimport runs the wizard when it is installed.
  set(CPACK_DEBIAN_TVKIMPORT_PACKAGE_SUGGESTS tvkimport-wizard)
  list(APPEND CPACK_COMPONENTS_ALL tvkimport)
endif()
if(TARGET tvkimport-wizard)
  tvk_package(tvkimport-wizard tvkimport-wizard resources/man/tvkimport-wizard.1
    "desktop wizard that imports an Outlook PST file into a Tarvik server"
    "Imports one Outlook personal folder file (PST) or Exchange cache (OST) into an\naccount on a Tarvik collaboration server, page by page: the file, the server\nand account, the kinds of items, folders and a start date, the progress, and\nthe errors and warnings at the end.")
  install(FILES ${PROJECT_SOURCE_DIR}/resources/package/tvkimport-wizard.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tvkimport-wizard)
  # One scalable icon serves every size of the hicolor theme.
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tvkimport-wizard.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tvkimport-wizard)
  list(APPEND CPACK_COMPONENTS_ALL tvkimport-wizard)
endif()
if(TARGET tvk-testserver)
  tvk_package(tvk-testserver tvk-testserver resources/man/tvk-testserver.1
    "reference Tarvik server for trying tvkimport"
    "Plays a Tarvik collaboration server on this machine: the SOAP operations,\nbatches, uploads, faults and TLS that tvkimport uses, with everything received\nkept in SQLite and printed as JSON.")
  list(APPEND CPACK_COMPONENTS_ALL tvk-testserver)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tvkimport developers <tvkimport@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
