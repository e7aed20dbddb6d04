# The Debian package: the program in /usr/bin, its menu entry, icon, AppStream metadata,
# manual page and the files Debian asks every package to carry. Built by
# scripts/build-deb.sh from a Release build; the templates and the report workbook are
# compiled into the program, so nothing here points back at the source tree.
include(GNUInstallDirs)

set(VELMORA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VELMORA_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)
# The day this version was released: the AppStream release entry and the changelog.
set(VELMORA_RELEASE_DATE 2026-12-18)
set(VELMORA_MAINTAINER "Velmora maintainers <maintainers@velmora.example>")

execute_process(COMMAND date -u -R -d "${VELMORA_RELEASE_DATE}"
                OUTPUT_VARIABLE VELMORA_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(template IN ITEMS velmora.1 velmora.metainfo.xml changelog)
  configure_file(${VELMORA_PACKAGING_DIR}/${template}.in ${VELMORA_PACKAGE_OUT}/${template} @ONLY)
endforeach()
# Debian wants manual pages and changelogs gzipped without a timestamp (-n), so the
# package is the same whenever it is built.
foreach(plain IN ITEMS velmora.1 changelog)
  add_custom_command(
    OUTPUT ${VELMORA_PACKAGE_OUT}/${plain}.gz
    COMMAND gzip -9nc ${VELMORA_PACKAGE_OUT}/${plain} > ${VELMORA_PACKAGE_OUT}/${plain}.gz
    DEPENDS ${VELMORA_PACKAGE_OUT}/${plain}
    VERBATIM)
endforeach()
add_custom_target(velmora_package_files ALL
                  DEPENDS ${VELMORA_PACKAGE_OUT}/velmora.1.gz ${VELMORA_PACKAGE_OUT}/changelog.gz)
add_dependencies(velmora velmora_package_files)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELMORA_PACKAGING_DIR}/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon/velmora.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
# AppStream names the file after the component's id, which it wants in reverse-DNS form.
install(FILES ${VELMORA_PACKAGE_OUT}/velmora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME example.velmora.Velmora.metainfo.xml)
install(FILES ${VELMORA_PACKAGE_OUT}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VELMORA_PACKAGING_DIR}/copyright ${VELMORA_PACKAGE_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "records of a police officer's residential area")
# The synopsis above is the description's first line; CPack indents the rest and turns
# the empty line into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmora keeps the records of the residential area a police officer is in
charge of: residents, managed subjects, establishments and rental houses.
It fills official-record documents and report workbooks, reads and writes
Excel files, and syncs with a paired phone over HTTPS on the local network.

Everything stays in one SQLite file and a support folder on this computer;
the interface is in Vietnamese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries the program links are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it loads at run time and shlibdeps cannot see: the QML modules its screens import
# (QtQuick, Controls with the Material style, Layouts, Templates) and those they pull in
# (QtQuick.Window, QtQml.WorkerScript), the X11 platform plugin that draws the window, and
# Roboto, the screens' typeface (it has the Vietnamese letters). tests/package/check-deb.sh
# traces a start and fails when Qt opens a module or plugin outside these dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qt6-qpa-plugins, fonts-roboto-unhinted")
# The print preview turns a document into a PDF with LibreOffice; without it the rest
# works. Noto Sans fills in any letter Roboto lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-writer | libreoffice-writer-nogui, fonts-noto-core")
include(CPack)
