# Headless playback of a 60-second movie on the null devices: lateness, A/V offset, CPU, memory
# (a small main; prints its figures).
add_executable(vv_engine_bench ${CMAKE_CURRENT_LIST_DIR}/PlaybackBench.cpp)
target_link_libraries(vv_engine_bench PRIVATE vv_engine vv_authoring_movie)
add_dependencies(vv_engine_bench vv_plugins)
