# Turns the public suffix list at LIST into a C++ table of its rules at TABLE, one string each, as the
# list writes them ("com", "*.ck", "!www.ck"), comments and blank lines left out.
file(STRINGS ${LIST} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
    string(STRIP "${line}" rule)
    if(rule STREQUAL "" OR rule MATCHES "^//")
        continue()
    endif()
    string(APPEND body "    \"${rule}\",\n")
endforeach()
file(WRITE ${TABLE} "${body}")
