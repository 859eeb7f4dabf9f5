# Tests of the screens: the Null screen's recording and the choice of screen.
if(NOT WIN32)
  vv_add_test(NAME screen_null_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScreenNullTest.cpp
    LIBS vv_platform LABELS platform display)
endif()
