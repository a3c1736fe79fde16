# pvw_close_bench: the preview's end (the task dialog's close) while it seeks in a 1080p long-GOP H.264 clip.
add_executable(pvw_close_bench ${CMAKE_CURRENT_LIST_DIR}/pvw_close_bench.cpp)
target_include_directories(pvw_close_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pvw_close_bench PRIVATE ui_preview platform_gpu platform_ui)
