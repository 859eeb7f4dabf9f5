# Sound output: the DirectSound streaming buffer and its ring of segments.
add_library(vv_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SoundStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundSegmentRing.cpp)
target_link_libraries(vv_sound PUBLIC vv_stream vv_vocab vv_platform)
