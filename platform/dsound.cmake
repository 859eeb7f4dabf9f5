# DirectSound on the platform layer: the DirectSound object, its buffers and mixer, and the
# sound devices they play on (SDL2, Null, Manual, None).
if(NOT WIN32)
target_sources(vv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundMixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundPrimaryBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectSoundTestHooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundDeviceNull.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundDeviceSdl.cpp)
target_link_libraries(vv_platform PUBLIC PkgConfig::SDL2)
endif()
