# import_bench: a folder of short clips imported through the main window's controller.
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(import_bench PRIVATE ui_main)
