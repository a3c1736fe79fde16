add_executable(yuv420_rgb_bench ${CMAKE_CURRENT_LIST_DIR}/yuv420_rgb_bench.cpp)
target_link_libraries(yuv420_rgb_bench PRIVATE media benchmark::benchmark)
