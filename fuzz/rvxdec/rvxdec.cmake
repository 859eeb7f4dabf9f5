# fuzz_rvxdec: rvxdec's decode walk, sound to WAV and pictures to CRC-32, with the bundled decoder
# libraries beside it. rvxdec's sources are compiled in.
vv_add_fuzzer(NAME rvxdec
  HARNESS ${CMAKE_CURRENT_LIST_DIR}/RvxdecFuzzer.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/tools/rvxdec/MovieDecode.cpp
    ${CMAKE_SOURCE_DIR}/tools/rvxdec/WavFile.cpp
  LIBS vv_decoder vv_stream vv_sound_block vv_adpcm ZLIB::ZLIB)
add_dependencies(fuzz_rvxdec vv_plugins)
