# The set-up of the Windows side of the build, included from the top CMakeLists.txt when cross-building
# with cmake/mingw-w64-posix.cmake (make windows), which then adds the layers and the Windows tests. Qt and
# OpenSSL have no mingw build in Debian: the window is native Win32. CTest runs each test program under
# Wine.

enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/DelayLoad.cmake)
enable_testing()

# googletest from Debian's sources, built with the same compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
