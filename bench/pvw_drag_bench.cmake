# pvw_drag_bench: a drag of the preview's frame over a 1080p long-GOP H.264 clip, or its close mid-seek.
add_executable(pvw_drag_bench ${CMAKE_CURRENT_LIST_DIR}/pvw_drag_bench.cpp)
target_include_directories(pvw_drag_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pvw_drag_bench PRIVATE ui_preview platform_gpu platform_ui)
