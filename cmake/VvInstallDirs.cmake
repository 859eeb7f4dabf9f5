# Where an installed Velvane puts its files, relative to the install prefix:
#   headers            <prefix>/include/velvane/   (engine/MoviePlayer.h, platform/win32.h, ...)
#   libraries          <prefix>/lib/               (GNUInstallDirs' libdir)
#   decoder libraries  <prefix>/lib/velvane/       (VV_INSTALL_DECODERDIR; <prefix>/bin on Windows)
#   CMake package      <prefix>/lib/cmake/Velvane/
#   pkg-config file    <prefix>/lib/pkgconfig/velvane.pc
# The library loader looks for a decoder beside the running executable, then in the decoder folder
# as seen from the executable's folder (VV_DECODERDIR_FROM_BINDIR, ../lib/velvane by default), then
# in the decoder folder of the prefix the build was configured for (VV_DECODERDIR_ABSOLUTE).

set(VV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/velvane CACHE STRING
  "Folder under the install prefix for Velvane's headers")
# On Windows the loader looks beside the executable (then in the system folder) only, so there the
# decoders are installed with the programs: <prefix>/bin is a folder ready to be zipped.
if(WIN32)
  set(_vv_decoderdir_default ${CMAKE_INSTALL_BINDIR})
else()
  set(_vv_decoderdir_default ${CMAKE_INSTALL_LIBDIR}/velvane)
endif()
set(VV_INSTALL_DECODERDIR ${_vv_decoderdir_default} CACHE STRING
  "Folder under the install prefix for the decoder libraries")
set(VV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velvane CACHE STRING
  "Folder under the install prefix for Velvane's CMake package files")

foreach(_vv_dir VV_INSTALL_DECODERDIR CMAKE_INSTALL_BINDIR)
  if(IS_ABSOLUTE "${${_vv_dir}}")
    message(FATAL_ERROR "${_vv_dir} must be relative to the install prefix, not ${${_vv_dir}}")
  endif()
endforeach()
file(RELATIVE_PATH VV_DECODERDIR_FROM_BINDIR
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VV_INSTALL_DECODERDIR})
set(VV_DECODERDIR_ABSOLUTE ${CMAKE_INSTALL_PREFIX}/${VV_INSTALL_DECODERDIR})

# The build tree mirrors the installed layout: the decoders are built into <build>/bin and copied
# to <build>/<the decoder folder as seen from bin>, so that programs in <build>/bench and
# <build>/examples find them as an installed host does.
get_filename_component(VV_BUILD_DECODERDIR ${PROJECT_BINARY_DIR}/bin/${VV_DECODERDIR_FROM_BINDIR} ABSOLUTE)

# vv_export_library(target name): target is one of the libraries a host links through
# Velvane::engine. It gets the alias Velvane::<name> in the tree, is exported as Velvane::<name>
# and installed with the package (cmake/VvInstall.cmake installs every library named here).
function(vv_export_library target name)
  add_library(Velvane::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  set_property(GLOBAL APPEND PROPERTY VV_EXPORTED_LIBRARIES ${target})
endfunction()
