# Tests of the playback engine. Every end-to-end test plays movies made at test time by the
# movie builder, on the null screen and the null sound device.

vv_add_test(NAME engine_clock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayClockTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SoundBlockSizingTest.cpp
  LIBS vv_engine
  LABELS engine)

# The debug log's switch is process-wide, so its tests have an executable of their own.
vv_add_test(NAME engine_log_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugLogTest.cpp
  LIBS vv_engine
  LABELS engine)

# Movies with pictures and sound, played to their end in both modes.
vv_add_test(NAME engine_playback_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlaybackTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SoundPlaybackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FaultPlaybackTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StopPauseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerLifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_playback_tests vv_plugins)
