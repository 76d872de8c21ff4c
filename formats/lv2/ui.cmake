# The LV2 editor's binary, velmora_ui.so, in the bundle beside the audio binary: the panel with
# the X11 window backend and cairo, and an instance of its own that only draws. Included from
# this folder's CMakeLists.txt, after the bundle's folder is set.
if(NOT VELMORA_LV2_BUNDLE)
  set(VELMORA_LV2_BUNDLE ${CMAKE_BINARY_DIR}/velmora.lv2)
endif()
add_library(velmora_lv2_ui MODULE ${CMAKE_CURRENT_LIST_DIR}/ui.cpp)
target_include_directories(velmora_lv2_ui SYSTEM PRIVATE ${VELMORA_LV2_INCLUDE_DIR})
target_link_libraries(velmora_lv2_ui PRIVATE velmora_front velmora_adapter ${VELMORA_GUI_BACKEND})
set_target_properties(velmora_lv2_ui PROPERTIES PREFIX "" OUTPUT_NAME velmora_ui
  LIBRARY_OUTPUT_DIRECTORY ${VELMORA_LV2_BUNDLE}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/velmora_lv2_ui.map)
velmora_warnings(velmora_lv2_ui)
target_link_options(velmora_lv2_ui PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/velmora_lv2_ui.map)
if(NOT VELMORA_SANITIZE_MODULE_RELAXED)
  target_link_options(velmora_lv2_ui PRIVATE -Wl,--no-undefined)
endif()
