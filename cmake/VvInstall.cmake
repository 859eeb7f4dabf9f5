# What `cmake --install` puts where (folders in cmake/VvInstallDirs.cmake), in two components:
#   runtime  the decoder libraries, the sample player, the tools and their man pages
#   dev      the host-facing headers, the engine's static libraries, the CMake package
#            (find_package(Velvane) gives Velvane::engine) and velvane.pc

include(CMakePackageConfigHelpers)

# The headers a host includes, and every header of the tree they include: the host-facing
# surface of the engine (the player, its parameters, the host interface, frame notices, result
# codes, statistics) and of the platform layer (the Win32, DirectDraw and DirectSound subset, the
# choice of screen and sound device). cmake/checks/install.sh compiles each one alone against an
# installed tree.
set(VV_INSTALLED_HEADERS
  engine/MoviePlayer.h
  engine/PlaybackHost.h
  engine/PlayerParams.h
  engine/FrameNotice.h
  engine/ResultCode.h
  engine/PlaybackStats.h
  platform/win32.h
  platform/ddraw.h
  platform/dsound.h
  platform/screens/Screen.h
  platform/sounddevices/SoundDevice.h
  # included by engine/MoviePlayer.h
  buffers/ChunkBuffer.h
  buffers/ChunkRing.h
  display/DDMgr.h
  display/FrameSurfaceRing.h
  display/FrameSurfaceSlot.h
  display/PixelFormatInfo.h
  sound/Adpcm.h
  sound/SoundLockRegion.h
  sound/SoundSegment.h
  sound/SoundSegmentRing.h
  sound/SoundStream.h
  stream/ChunkHeader.h
  stream/MovieHeader.h
  stream/MovieStream.h
  stream/PrefetchFile.h)
foreach(_vv_header IN LISTS VV_INSTALLED_HEADERS)
  get_filename_component(_vv_folder ${_vv_header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${_vv_header}
    DESTINATION ${VV_INSTALL_INCLUDEDIR}/${_vv_folder} COMPONENT dev)
endforeach()

get_property(VV_EXPORTED_LIBRARIES GLOBAL PROPERTY VV_EXPORTED_LIBRARIES)
install(TARGETS ${VV_EXPORTED_LIBRARIES} EXPORT VelvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT VelvaneTargets NAMESPACE Velvane:: DESTINATION ${VV_INSTALL_CMAKEDIR}
  FILE VelvaneTargets.cmake COMPONENT dev)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VelvaneConfig.cmake
  INSTALL_DESTINATION ${VV_INSTALL_CMAKEDIR}
  PATH_VARS VV_INSTALL_DECODERDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VelvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/package/VelvaneConfigVersion.cmake
  DESTINATION ${VV_INSTALL_CMAKEDIR} COMPONENT dev)

# velvane.pc: the libraries are static, so the libraries they need (SDL2, zlib, threads, the
# dynamic loader) are on the link line of every user, not only of --static ones.
set(VV_PC_LIBS "")
foreach(_vv_lib vv_engine vv_display vv_sound vv_buffers vv_stream vv_decoder vv_sound_block
        vv_adpcm vv_vocab vv_platform)
  string(APPEND VV_PC_LIBS " -l${_vv_lib}")
endforeach()
string(APPEND VV_PC_LIBS " -pthread")
if(CMAKE_DL_LIBS)
  string(APPEND VV_PC_LIBS " -l${CMAKE_DL_LIBS}")
endif()
# The prefix is found from the file's own folder, so an install moved by --prefix or DESTDIR works.
file(RELATIVE_PATH VV_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VV_PC_PREFIX_FROM_PCDIR "${VV_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velvane.pc.in ${PROJECT_BINARY_DIR}/package/velvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/velvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(TARGETS ${VV_DECODER_LIBRARIES}
  LIBRARY DESTINATION ${VV_INSTALL_DECODERDIR} COMPONENT runtime)
install(TARGETS velvane-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
