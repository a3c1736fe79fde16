# pvw_bench: the preview's read, upload and draw times per frame (run by bench/pvw_bench.sh).
add_executable(pvw_bench ${CMAKE_CURRENT_LIST_DIR}/pvw_bench.cpp)
target_include_directories(pvw_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pvw_bench PRIVATE ui_preview platform_gpu platform_ui)
