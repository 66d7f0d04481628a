# What `cmake --install` puts where, and the Debian package CPack makes of it (make package):
# build/morvelt-actual_VERSION_amd64.deb. The manual page (from README.md), the licence in Debian's form and
# the changelog are made here, with the project's one version.

include(GNUInstallDirs)

set(MORVEL_PACKAGE_NAME morvelt-actual)
set(MORVEL_PACKAGE_MAINTAINER "MorvelT_actual authors <maintainers@morvelt-actual.example>"
    CACHE STRING "The package's maintainer, as Name <address>")
set(MORVEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${MORVEL_PACKAGE_NAME})
set(staged ${PROJECT_BINARY_DIR}/package-files)

# The manual page: its head from docs/, the rest from the README's sections marked for it, made again
# whenever either or the script changes, so that the page says what the README says.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MORVEL_MANUAL_PAGE ${PROJECT_BINARY_DIR}/MorvelT_actual.1)
add_custom_command(
    OUTPUT ${MORVEL_MANUAL_PAGE}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/readme_to_man.py --version ${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR}/docs/MorvelT_actual.1.in ${PROJECT_SOURCE_DIR}/README.md ${MORVEL_MANUAL_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/readme_to_man.py ${PROJECT_SOURCE_DIR}/docs/MorvelT_actual.1.in
            ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Making the manual page from README.md")

# The changelog with the version filled in.
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/changelog.in ${staged}/changelog @ONLY)

# The licence in Debian's machine-readable form: LICENSE's text as the licence's body.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence_body "${licence_text}")
string(REGEX REPLACE "\n+$" "" licence_body "${licence_body}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REGEX REPLACE "\n" "\n " licence_body "${licence_body}")
file(CONFIGURE OUTPUT ${staged}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: MorvelT_actual

Files: *
Copyright: 2026 the MorvelT_actual authors
License: Expat
 ${licence_body}
" @ONLY)

# Compressed as Debian keeps them; -n: no name or time stamp in the header, so the same text gives the same
# bytes.
add_custom_command(
    OUTPUT ${staged}/MorvelT_actual.1.gz ${staged}/changelog.gz
    COMMAND gzip -9nc ${MORVEL_MANUAL_PAGE} > ${staged}/MorvelT_actual.1.gz
    COMMAND gzip -9nc ${staged}/changelog > ${staged}/changelog.gz
    DEPENDS ${MORVEL_MANUAL_PAGE} ${staged}/changelog
    COMMENT "Compressing the manual page and the changelog")
add_custom_target(package_files ALL DEPENDS ${staged}/MorvelT_actual.1.gz ${staged}/changelog.gz)

install(TARGETS MorvelT_actual RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${staged}/MorvelT_actual.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence goes as Debian's copyright file alone: a second copy is one more file to keep alike.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${staged}/copyright ${staged}/changelog.gz
        DESTINATION ${MORVEL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MORVEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the MorvelT_actual authors")
set(CPACK_PACKAGE_CONTACT "${MORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher that updates one program file in place")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${MORVEL_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's fonts stand in for Arial at its metrics; without them it falls back to another sans serif.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
# libproxy's modules that read GNOME's and KDE's proxy settings and run the configuration script they name;
# without them only the proxy variables choose a proxy.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libkf5config-bin, libproxy1-plugin-webkit")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVEL_PACKAGE_MAINTAINER}")
# The long description, below the summary; "." stands for an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MorvelT_actual is started by a program that wants to be updated, with the
address of a folder on a web server and the name of a file there. It fetches
that file over http or https, puts it in place of the program file in the
working directory, keeps the first program it replaced as a backup, starts the
new program and ends, showing a small window with the download's progress.
.
The new file is written beside the old one and renamed over it in one step,
so a failed or interrupted download leaves the old program in place. https,
a SHA-256 pin or a minisign signature make sure that only the intended file
is started. Each run writes one line saying what it did to standard error.")
include(CPack)
