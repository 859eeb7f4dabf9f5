# Checks what a Windows build ships, from the files' import and export tables (objdump -p):
#   - every program and decoder library needs only DLLs that every Windows system has (the MinGW
#     runtime's DLLs, libstdc++-6.dll, libgcc_s_*.dll and libwinpthread-1.dll, are not among
#     them: a program that needs one does not start on a user's machine);
#   - every decoder library exports exactly the decoder entry points, under their plain names
#     (a 32-bit __stdcall or C++ name would carry an @ or a mangled form that the loader never
#     asks for).
# Usage: cmake -DOBJDUMP=<objdump> -P WindowsBinaries.cmake program:<file> decoder:<file> ...
# Prints one line per fault and fails if there is any.

cmake_minimum_required(VERSION 3.25)

set(_system_dlls kernel32.dll msvcrt.dll user32.dll gdi32.dll ddraw.dll dsound.dll winmm.dll
  advapi32.dll ole32.dll shell32.dll ws2_32.dll ucrtbase.dll)
set(_entry_points RVXPI_Cleanup RVXPI_DecodeFrame RVXPI_DecodeFrameSized RVXPI_Init)
set(_required RVXPI_Init RVXPI_DecodeFrame RVXPI_Cleanup)

if(NOT OBJDUMP)
  message(FATAL_ERROR "WindowsBinaries.cmake: say which objdump reads the files (-DOBJDUMP=...)")
endif()

set(_faults 0)
set(_checked 0)
math(EXPR _last "${CMAKE_ARGC} - 1")
set(_files "")
foreach(_i RANGE 1 ${_last})
  if(CMAKE_ARGV${_i} MATCHES "^(program|decoder):(.+)$")
    list(APPEND _files "${CMAKE_ARGV${_i}}")
  endif()
endforeach()
if(NOT _files)
  message(FATAL_ERROR "WindowsBinaries.cmake: no program:<file> or decoder:<file> to check")
endif()

foreach(_arg IN LISTS _files)
  string(REGEX REPLACE "^(program|decoder):.*$" "\\1" _role "${_arg}")
  string(REGEX REPLACE "^(program|decoder):" "" _file "${_arg}")
  get_filename_component(_name "${_file}" NAME)
  execute_process(COMMAND ${OBJDUMP} -p "${_file}" OUTPUT_VARIABLE _dump ERROR_VARIABLE _error
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message("${_name}: objdump cannot read it: ${_error}")
    math(EXPR _faults "${_faults} + 1")
    continue()
  endif()
  math(EXPR _checked "${_checked} + 1")

  string(REGEX MATCHALL "DLL Name: [^\n]+" _imports "${_dump}")
  foreach(_import IN LISTS _imports)
    string(REGEX REPLACE "^DLL Name: *" "" _dll "${_import}")
    string(STRIP "${_dll}" _dll)
    string(TOLOWER "${_dll}" _lower)
    if(NOT _lower IN_LIST _system_dlls AND NOT _lower MATCHES "^api-ms-win-")
      message("${_name}: needs ${_dll}, which is not a system DLL")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()

  if(_role STREQUAL "decoder")
    # The names follow the "[Ordinal/Name Pointer] Table" line, one "[ n] name" a line.
    set(_exports "")
    string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _at)
    if(_at GREATER_EQUAL 0)
      string(SUBSTRING "${_dump}" ${_at} -1 _table)
      string(REGEX MATCH "Table\n(([ \t]*\\[[ 0-9]+\\] [^\n]+\n)*)" _rows "${_table}")
      # The ordinals go first: a bracket in a CMake list element hides the separators after it.
      string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] ([^\n]+)\n" "\\1;" _exports "${CMAKE_MATCH_1}")
      list(FILTER _exports EXCLUDE REGEX "^$")
    endif()
    foreach(_export IN LISTS _exports)
      if(NOT _export IN_LIST _entry_points)
        message("${_name}: exports ${_export}, which is not a decoder entry point under its plain name")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
    foreach(_entry IN LISTS _required)
      if(NOT _entry IN_LIST _exports)
        message("${_name}: does not export ${_entry}")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endif()
endforeach()

if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} fault(s) in ${_checked} Windows file(s)")
endif()
message("${_checked} Windows file(s) need only system DLLs; the decoders export their entry points by plain name")
