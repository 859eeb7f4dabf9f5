# rvxmake: writes a small movie with the movie writer. The movie-building part is a library so
# that it can grow (sound, real video) and be tested without the command line.
add_library(vv_rvxmake STATIC ${CMAKE_CURRENT_LIST_DIR}/SmallMovie.cpp)
target_link_libraries(vv_rvxmake PUBLIC vv_authoring_writer)
add_executable(rvxmake ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rvxmake PRIVATE vv_rvxmake)
