# The bundled video decoder libraries: one loadable library per frame width, named exactly as the
# loader looks for them (VV6_<width>x16.DLL), placed next to the executables in <build>/bin.
add_library(vv_video1 STATIC ${CMAKE_CURRENT_LIST_DIR}/Video1Decoder.cpp)
set_target_properties(vv_video1 PROPERTIES CXX_VISIBILITY_PRESET hidden)

foreach(_vv_width 512 640 800 1024)
  add_library(vv_plugin_${_vv_width} MODULE ${CMAKE_CURRENT_LIST_DIR}/RvxpiEntryPoints.cpp)
  target_link_libraries(vv_plugin_${_vv_width} PRIVATE vv_video1)
  set_target_properties(vv_plugin_${_vv_width} PROPERTIES
    PREFIX "" OUTPUT_NAME "VV6_${_vv_width}x16" SUFFIX ".DLL"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endforeach()

# Everything that loads decoders at run time depends on this target to find them built.
add_custom_target(vv_plugins DEPENDS vv_plugin_512 vv_plugin_640 vv_plugin_800 vv_plugin_1024)
