# The LV2 editor's binary, velmora_ui.so, in the bundle beside the audio binary: the panel with
# the X11 window backend and cairo, and an instance of its own that only draws. Included from
# this folder's CMakeLists.txt, after the bundle's folder is set.
velmora_lv2_binary(velmora_lv2_ui ${CMAKE_CURRENT_LIST_DIR}/ui.cpp velmora_ui
  ${CMAKE_CURRENT_LIST_DIR}/velmora_lv2_ui.map "${VELMORA_GUI_BACKEND}")
