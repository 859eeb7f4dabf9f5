# The compile and link settings every target of the tree is built with, carried by one interface
# target, vv_build_flags, that each target links privately (vv_apply_build_flags below), so that
# nothing reaches a parent project or a host that links the installed engine.

add_library(vv_build_flags INTERFACE)

# Sources include each other by their path from the top of the tree: "stream/MovieStream.h".
target_include_directories(vv_build_flags INTERFACE ${PROJECT_SOURCE_DIR})

target_compile_options(vv_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<BOOL:${VV_WERROR}>:-Werror>)

# Windows programs and decoder libraries carry the MinGW runtime (the C++ library, libgcc and
# winpthreads) inside them: its DLLs are not on a user's machine, and a program that needs them
# does not start there.
if(MINGW)
  target_link_options(vv_build_flags INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(VV_SANITIZE STREQUAL "address")
  target_compile_options(vv_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vv_build_flags INTERFACE -fsanitize=address,undefined)
elseif(VV_SANITIZE STREQUAL "thread")
  target_compile_options(vv_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vv_build_flags INTERFACE -fsanitize=thread)
elseif(NOT VV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VV_SANITIZE is '${VV_SANITIZE}': leave it empty or say 'address' or 'thread'")
endif()

# vv_apply_build_flags(dir): links vv_build_flags privately into every library, module and
# executable made in dir and the folders below it. It is added to the targets' own link list
# (LINK_LIBRARIES) only, never to what they pass on, so the exported targets do not name it, and
# a folder may call target_link_libraries with or without PRIVATE/PUBLIC as it likes.
function(vv_apply_build_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES vv_build_flags)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vv_apply_build_flags(${subdir})
  endforeach()
endfunction()
