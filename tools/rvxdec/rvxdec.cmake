# rvxdec: decodes a movie's sound (WAV) and pictures (CRC-32 per picture, raw pictures) as the
# player does, with the decoder library the player would load.
add_executable(rvxdec
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecodeOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavFile.cpp)
target_link_libraries(rvxdec PRIVATE vv_decoder vv_stream vv_sound_block vv_adpcm ZLIB::ZLIB)
add_dependencies(rvxdec vv_plugins)
