# Libraries of the system that are not among its KnownDLLs, which Windows would load at start from the
# program's own folder before the system's, are loaded on first use instead, when the program has limited
# the search to the system folder (SetDefaultDllDirectories at the very start of wWinMain): a library put
# beside the launcher is never loaded. Each gets a delay-load import library made here from the toolchain's
# import library, with mingw-w64's delay-load helper.
find_program(MORVEL_DLLTOOL ${MINGW_PREFIX}-dlltool REQUIRED)

# Sets out_var to the delay-load import library of the DLL named dll (as "winhttp"), made once.
function(morvel_delay_import_library out_var dll)
    set(made ${PROJECT_BINARY_DIR}/delay-load/lib${dll}_delay.a)
    if(NOT EXISTS ${made})
        find_file(import_${dll} lib${dll}.a PATHS /usr/${MINGW_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
        execute_process(COMMAND ${CMAKE_NM} ${import_${dll}} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" imports "${symbols}")
        list(TRANSFORM imports REPLACE " I __imp_" "")
        list(REMOVE_DUPLICATES imports)
        list(JOIN imports "\n" exports)
        file(WRITE ${PROJECT_BINARY_DIR}/delay-load/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
        execute_process(COMMAND ${MORVEL_DLLTOOL} --input-def ${PROJECT_BINARY_DIR}/delay-load/${dll}.def
                                --output-delaylib ${made} --dllname ${dll}.dll COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(${out_var} ${made} PARENT_SCOPE)
endfunction()

# The delay-load import libraries of the DLLs named, followed by the helper they call.
function(morvel_delay_loaded out_var)
    set(libraries)
    foreach(dll IN LISTS ARGN)
        morvel_delay_import_library(library ${dll})
        list(APPEND libraries ${library})
    endforeach()
    set(${out_var} ${libraries} delayimp PARENT_SCOPE)
endfunction()
