# vv_engine: the player object, its scheduler and presentation threads, the play clock, the
# debug log and the sound feeder thread (a player thread that lives with the sound sources).
add_library(vv_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DebugLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineWindowProc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MoviePlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MoviePlayerStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MoviePlayerThreads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresentationThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamScheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../sound/SoundFeederThread.cpp)
target_link_libraries(vv_engine PUBLIC
  vv_display vv_sound vv_buffers vv_stream vv_decoder vv_sound_block vv_adpcm vv_vocab vv_platform)
