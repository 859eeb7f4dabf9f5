# Tests of DirectSound on the platform layer and of its sound devices.
vv_add_test(NAME dsound_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectSoundBufferTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DirectSoundMixerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DirectSoundDeviceTest.cpp
  LIBS vv_platform
  LABELS platform sound)
vv_add_test(NAME dsound_null_device_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundDeviceNullTest.cpp
  LIBS vv_platform
  LABELS platform sound threads)
vv_add_test(NAME dsound_sdl_device_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundDeviceSdlTest.cpp
  LIBS vv_platform
  LABELS platform sound threads)
