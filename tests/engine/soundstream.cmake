# The silent playback that follows a sound buffer that cannot be made.
vv_add_test(NAME engine_sound_stream_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundBufferFallbackTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_sound_stream_tests vv_plugins)
