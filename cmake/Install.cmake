# Install layout and the Debian package.
#
# Everything lands where desktop tools live (GNUInstallDirs); the program finds
# the LibreOffice backend relative to itself, so the tree can move as a whole.
include(GNUInstallDirs)

set(PATCHSHEET_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

# The metainfo names the release the package carries: a new version needs its entry.
file(READ ${PATCHSHEET_DATA_DIR}/io.github.patchsheet.metainfo.xml patchsheet_metainfo)
if(NOT patchsheet_metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "data/io.github.patchsheet.metainfo.xml has no <release> for version ${PROJECT_VERSION}")
endif()

# So does the Debian changelog, whose newest entry is the package's version.
set(PATCHSHEET_DEBIAN_REVISION 1)
file(STRINGS ${PATCHSHEET_DATA_DIR}/changelog patchsheet_changelog_top LIMIT_COUNT 1)
if(NOT patchsheet_changelog_top MATCHES "^patchsheet \\(${PROJECT_VERSION}-${PATCHSHEET_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "data/changelog does not start with version ${PROJECT_VERSION}-${PATCHSHEET_DEBIAN_REVISION}")
endif()

if(TARGET patchsheet)
  install(TARGETS patchsheet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS patchsheet-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages, compressed as Debian keeps them; gzip -n leaves out the time stamp.
foreach(page patchsheet.1 patchsheet-convert.1)
  set(source ${PATCHSHEET_DATA_DIR}/man/${page})
  set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${source} > ${packed}
    DEPENDS ${source} VERBATIM)
  list(APPEND PATCHSHEET_MAN_PAGES ${packed})
endforeach()
add_custom_target(patchsheet_man ALL DEPENDS ${PATCHSHEET_MAN_PAGES})
install(FILES ${PATCHSHEET_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PATCHSHEET_DATA_DIR}/completion/patchsheet-convert
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Debian keeps a package's licence as doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# and its changelog, compressed as the man pages are.
set(patchsheet_changelog_gz ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${patchsheet_changelog_gz}
  COMMAND gzip -9nc ${PATCHSHEET_DATA_DIR}/changelog > ${patchsheet_changelog_gz}
  DEPENDS ${PATCHSHEET_DATA_DIR}/changelog VERBATIM)
add_custom_target(patchsheet_changelog ALL DEPENDS ${patchsheet_changelog_gz})
install(FILES ${patchsheet_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to let pass, each with its reason.
install(FILES ${PATCHSHEET_DATA_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME patchsheet)

# The package check reads which backend file this build is meant to ship.
set(PATCHSHEET_BACKEND_FILE "")
if(TARGET patchsheet_libreoffice)
  install(TARGETS patchsheet_libreoffice LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/patchsheet)
  set(PATCHSHEET_BACKEND_FILE $<TARGET_FILE_NAME:patchsheet_libreoffice>)
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/patchsheet-backend.txt
  CONTENT "${PATCHSHEET_BACKEND_FILE}")

install(FILES ${PATCHSHEET_DATA_DIR}/io.github.patchsheet.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The listings' own file type; shared-mime-info's trigger updates the database.
install(FILES ${PATCHSHEET_DATA_DIR}/io.github.patchsheet.mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME io.github.patchsheet.xml)
install(FILES ${PATCHSHEET_DATA_DIR}/io.github.patchsheet.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PATCHSHEET_DATA_DIR}/icons/patchsheet.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Rendered from the SVG with: rsvg-convert -w 48 -h 48 patchsheet.svg -o patchsheet-48.png
install(FILES ${PATCHSHEET_DATA_DIR}/icons/patchsheet-48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME patchsheet.png)

# Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME patchsheet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision: the package's changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PATCHSHEET_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "patchsheet loads a patch-state listing exported as XML, reduces it to one
entry per patch (its first attribute value paired with its fourth) and writes
the entries as two columns into a new spreadsheet workbook, saved when the
window closes. It drives LibreOffice Calc when Calc is installed, and its own
built-in spreadsheet otherwise. patchsheet-convert does the same from the
command line, without a display.")
set(CPACK_PACKAGE_CONTACT "patchsheet developers <dev@patchsheet.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime libraries come from the binaries themselves; Calc stays optional.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libreoffice-calc)
set(CPACK_STRIP_FILES ON)
include(CPack)
