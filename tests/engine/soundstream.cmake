# The movie's sound stream against its header, through the engine and through rvxdec, and the
# silent playback that follows a sound buffer that cannot be made.
vv_add_test(NAME engine_sound_stream_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundStreamHeaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SoundBufferFallbackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
target_compile_definitions(engine_sound_stream_tests PRIVATE VV_RVXDEC_PATH="$<TARGET_FILE:rvxdec>")
add_dependencies(engine_sound_stream_tests rvxdec vv_plugins)
