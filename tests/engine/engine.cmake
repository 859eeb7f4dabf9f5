# Tests of the playback engine. Every end-to-end test plays movies made at test time by the
# movie builder, on the null screen and the null sound device.

vv_add_test(NAME engine_clock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayClockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineWindowProcTest.cpp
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
    ${CMAKE_CURRENT_LIST_DIR}/PauseEdgesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DueTimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerLifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_playback_tests vv_plugins)

# A decoder library that falls behind on purpose, kept apart from the bundled ones: the test
# points the loader at its folder.
add_library(vv_test_slow_decoder MODULE ${CMAKE_CURRENT_LIST_DIR}/SlowDecoderPlugin.cpp)
set_target_properties(vv_test_slow_decoder PROPERTIES
  PREFIX "" OUTPUT_NAME "VV6_640x16" SUFFIX ".DLL"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-plugins/slow)
vv_add_test(NAME engine_skip_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SkipLateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
target_compile_definitions(engine_skip_tests PRIVATE VV_SLOW_PLUGIN_DIR="${CMAKE_BINARY_DIR}/test-plugins/slow")
add_dependencies(engine_skip_tests vv_test_slow_decoder vv_plugins)

# Counts heap allocations by replacing operator new, so it has an executable of its own.
vv_add_test(NAME engine_allocation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SteadyAllocationTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_allocation_tests vv_plugins)

# Playbacks that must end whatever the movie or the host does, mutated movies among them (fixed
# seeds, a few seconds in all).
vv_add_test(NAME engine_robustness_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobustnessTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_robustness_tests vv_plugins)

# Two players in one process, sharing the process-wide decoder library; files at the edges of
# the format (fill missing at the end, 2 GiB and more).
vv_add_test(NAME engine_edge_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TwoPlayersTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FileEdgesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
add_dependencies(engine_edge_tests vv_plugins)

# Damaged movies, one row each (the fuzz targets' findings among them), played through the
# engine and decoded by rvxdec.
vv_add_test(NAME engine_malformed_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MalformedMovieTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TestHost.cpp
  LIBS vv_engine vv_authoring_movie ZLIB::ZLIB
  LABELS engine threads)
target_compile_definitions(engine_malformed_tests PRIVATE VV_RVXDEC_PATH="$<TARGET_FILE:rvxdec>")
add_dependencies(engine_malformed_tests rvxdec vv_plugins)
