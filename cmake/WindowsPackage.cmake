# make windows-package: build-windows/MorvelT_actual-VERSION-win64.zip, one folder holding the stripped
# program, its licence and README as Windows text, and the licence and source of the libgcrypt linked into
# it, for a deployer's installer.

set(MORVEL_ZIP_NAME MorvelT_actual-${PROJECT_VERSION}-win64)
set(zip_root ${PROJECT_BINARY_DIR}/windows-package)
set(zip_folder ${zip_root}/${MORVEL_ZIP_NAME})
set(zip_file ${PROJECT_BINARY_DIR}/${MORVEL_ZIP_NAME}.zip)
set(lgpl /usr/share/common-licenses/LGPL-2.1)

# Which libgcrypt and libgpg-error were linked, for the notice that names them and their source.
execute_process(COMMAND dpkg-query -W "-f=\${Package} \${Version}, " libgcrypt-mingw-w64-dev
                        libgpg-error-mingw-w64-dev
                OUTPUT_VARIABLE MORVEL_GCRYPT_VERSION ERROR_QUIET)
string(REGEX REPLACE ", $" "" MORVEL_GCRYPT_VERSION "${MORVEL_GCRYPT_VERSION}")
if(NOT MORVEL_GCRYPT_VERSION)
    set(MORVEL_GCRYPT_VERSION "versions unknown")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/NOTICE.txt.in ${zip_root}/NOTICE.txt @ONLY)

# Text files end their lines in CR LF on Windows.
set(crlf sed -e "s/\$/\\r/")
add_custom_command(
    OUTPUT ${zip_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_folder} ${zip_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_folder}
    COMMAND ${CMAKE_STRIP} -o ${zip_folder}/MorvelT_actual.exe $<TARGET_FILE:MorvelT_actual>
    COMMAND ${crlf} ${PROJECT_SOURCE_DIR}/LICENSE > ${zip_folder}/LICENSE.txt
    COMMAND ${crlf} ${PROJECT_SOURCE_DIR}/README.md > ${zip_folder}/README.txt
    COMMAND ${crlf} ${zip_root}/NOTICE.txt > ${zip_folder}/NOTICE.txt
    COMMAND ${crlf} ${lgpl} > ${zip_folder}/LGPL-2.1.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_root}
            ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip ${MORVEL_ZIP_NAME}
    DEPENDS MorvelT_actual ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${zip_root}/NOTICE.txt
            ${lgpl}
    COMMENT "Packing ${MORVEL_ZIP_NAME}.zip"
    VERBATIM)
add_custom_target(windows_package DEPENDS ${zip_file})
