# Tests of the in-memory DirectDraw of the platform layer.
if(NOT WIN32)
  vv_add_test(NAME ddraw_surface_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectDrawSurfaceTest.cpp
    LIBS vv_platform LABELS platform display)
  vv_add_test(NAME ddraw_object_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectDrawObjectTest.cpp
    LIBS vv_platform LABELS platform display)
endif()
