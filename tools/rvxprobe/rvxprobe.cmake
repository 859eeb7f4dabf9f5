# rvxprobe: what a movie holds, without decoding it. The probe walk is a small library so that
# its tests and other tools can use it without running the binary.
add_library(vv_rvxprobe STATIC ${CMAKE_CURRENT_LIST_DIR}/MovieProbe.cpp)
# vv_sound_block for the first sound chunk's sizing, which rvxprobe works out as the player does.
target_link_libraries(vv_rvxprobe PUBLIC vv_stream vv_sound_block vv_vocab)
add_executable(rvxprobe ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rvxprobe PRIVATE vv_rvxprobe)
