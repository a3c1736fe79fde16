include(GoogleTest)

# zelqa_library(NAME DIRS dir... [DEPS lib...] [PKG pkgconfig-module...] [EXCLUDE file...])
# One static library from the .cpp files of the given folders (relative to the
# calling CMakeLists), less the EXCLUDE files. Headers are included as "folder/file.h"
# from the repo root.
function(zelqa_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PKG;LIBS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(srcs)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  foreach(f IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${f}$")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  foreach(p IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "${p}" id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${p})
    endif()
    target_link_libraries(${name} ${scope} PkgConfig::${id})
  endforeach()
endfunction()

# Test binaries compile their files in batches of eight (one compiler run reads the
# headers once for the batch); a file whose local helpers share names with another
# file's stays on its own (SKIP_UNITY_BUILD_INCLUSION in its folder). Test fixtures in
# anonymous namespaces are fine in a batch, hence no subobject-linkage warning.
function(zelqa_test_unity name)
  if(ZELQA_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The test binaries' own files (and their precompiled headers, test helpers and fixtures)
# at -O1: they compile a quarter faster, and the tests' run time is that of the code they
# test, at -O2 in its libraries, and of the programs they start.
function(zelqa_test_opt name)
  target_compile_options(${name} PRIVATE ${ZELQA_TEST_OPT})
endfunction()
# The same for the binaries that drive programs and windows (ZELQA_DRIVER_TEST_OPT).
function(zelqa_driver_test_opt name)
  target_compile_options(${name} PRIVATE ${ZELQA_DRIVER_TEST_OPT})
endfunction()

# The test binaries and the programs only tests run link with lld where it is installed, in
# a quarter of the system linker's time; the program keeps the system's linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZELQA_TEST_LLD)
function(zelqa_test_link name)
  if(ZELQA_TEST_LLD)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# zelqa_add_tests(NAME [SPLIT regex] [LABELS label...] [ENVIRONMENT K=V] TIMEOUT seconds)
# The ctest entries of a GoogleTest binary, written when it is built: one a suite, one a test
# for the suites matching SPLIT ("." for all) and the parameterized ones
# (cmake/zelqa_add_tests.cmake). A suite's entry may take as long as several tests.
function(zelqa_add_tests name)
  cmake_parse_arguments(ARG "" "SPLIT;TIMEOUT;ENVIRONMENT" "LABELS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  string(JOIN "|" labels ${ARG_LABELS})
  math(EXPR suite_timeout "${ARG_TIMEOUT} * 3")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DOUT=${out} -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}
            "-DSPLIT=${ARG_SPLIT}" "-DLABELS=${labels}" "-DENVIRONMENT=${ARG_ENVIRONMENT}"
            -DTIMEOUT=${ARG_TIMEOUT} -DSUITE_TIMEOUT=${suite_timeout}
            -P ${PROJECT_SOURCE_DIR}/cmake/zelqa_add_tests.cmake
    BYPRODUCTS ${out} VERBATIM)
  file(WRITE ${include_file} "if(EXISTS \"${out}\")\n  include(\"${out}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zelqa_test(NAME DEPS lib... [DIRS dir...] [SOURCES file...] [LABELS label...] [SPLIT regex]
#            [DRIVER])
# One GoogleTest binary from the .cpp files of the calling folder (and DIRS), or from the
# SOURCES alone when given. LABELS tag its tests for ctest -L; SPLIT names the suites run
# test by test (see zelqa_add_tests). DRIVER: its tests drive programs (ZELQA_DRIVER_TEST_OPT).
function(zelqa_test name)
  cmake_parse_arguments(ARG "DRIVER" "SPLIT" "DIRS;DEPS;SOURCES;LABELS" ${ARGN})
  set(srcs)
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    foreach(d IN LISTS ARG_DIRS ITEMS .)
      file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
      list(APPEND srcs ${s})
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/testutil/debug_lines_on.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testutil GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZELQA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZELQA_TESTDATA_DIR="${ZELQA_TESTDATA_DIR}")
  zelqa_test_unity(${name})
  zelqa_test_link(${name})
  if(ARG_DRIVER)
    zelqa_driver_test_opt(${name})
    set(kind driver_test)
  else()
    zelqa_test_opt(${name})
    set(kind test)
  endif()
  # Qt's compile flags are not the test PCH's: a Qt module among the DEPS goes without.
  if(NOT ARG_DEPS MATCHES "(^|;)Qt6::")
    zelqa_pch(${name} ${kind})
  endif()
  zelqa_add_tests(${name} SPLIT "${ARG_SPLIT}" LABELS ${ARG_LABELS} TIMEOUT 600)
endfunction()

# zelqa_ui_test(NAME DEPS lib... [LABELS label...] [DISPLAY])
# A GoogleTest binary of interface tests with the UI fixture's main (tests/uitest): the
# application is made after gtest has read its flags, so listing the tests needs no
# display. Without DISPLAY the tests run on Qt's offscreen platform (label "ui" unless
# given); with it they need an X server (./test.sh runs them under xvfb-run).
function(zelqa_ui_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "DIRS;DEPS;SOURCES;LABELS" ${ARGN})
  set(srcs)
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    foreach(d IN LISTS ARG_DIRS ITEMS .)
      file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
      list(APPEND srcs ${s})
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} $<TARGET_OBJECTS:uitest_main>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} uitest testutil GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZELQA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZELQA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  zelqa_test_unity(${name})
  zelqa_driver_test_opt(${name})
  zelqa_test_link(${name})
  zelqa_pch(${name} qt_test)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  else()
    set(labels ui)
  endif()
  if(ARG_DISPLAY)
    set(env "QT_QPA_PLATFORM=xcb")
  else()
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  # Those needing an X server run one at a time, each in its own process.
  if(ARG_DISPLAY)
    set(split ".")
  else()
    set(split "")
  endif()
  zelqa_add_tests(${name} SPLIT "${split}" LABELS ${labels} ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()

# Precompiled headers. A PCH serves only compiles with the flags it was made with, so
# there is one per kind of compile, made once and reused by every target of that kind:
#   qt          the Qt libraries (platform_ui makes it; every interface library links it),
#   test        the test binaries without Qt (-fPIE),
#   driver_test those of them that drive programs (ZELQA_DRIVER_TEST_OPT),
#   qt_test     the interface test binaries (Qt, QtTest and gtest; ZELQA_DRIVER_TEST_OPT).
# Qt only in the Qt kinds. ZELQA_PCH=OFF compiles every file on its own includes (to check them).
set(ZELQA_PCH_QT_HEADERS
  <QApplication> <QColor> <QEvent> <QFont> <QImage> <QKeyEvent> <QLineEdit> <QMargins>
  <QMenuBar> <QMimeData> <QMouseEvent> <QObject> <QPainter> <QPointer> <QRectF> <QScreen>
  <QTextEdit> <QTransform> <QWidget> <QWindow>)
set(ZELQA_PCH_TEST_HEADERS <gtest/gtest.h> <algorithm> <chrono> <filesystem> <thread>)

function(zelqa_pch_owner kind)
  set(owner zelqa_pch_${kind})
  if(TARGET ${owner})
    return()
  endif()
  add_library(${owner} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_owner.cpp)
  if(kind STREQUAL "test")
    zelqa_test_opt(${owner})
  else()
    zelqa_driver_test_opt(${owner})
  endif()
  if(kind STREQUAL "test" OR kind STREQUAL "driver_test")
    # Test binaries are executables: -fPIE, not the libraries' -fPIC.
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE -fPIE)
    target_link_libraries(${owner} PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(${owner} PRIVATE ${ZELQA_PCH_TEST_HEADERS})
  elseif(kind STREQUAL "qt_test")
    # The interface tests' flags less QtTest's, whose macros name each test's own folder.
    target_link_libraries(${owner} PRIVATE Qt6::Widgets Qt6::DBus PkgConfig::libcanberra PkgConfig::alsa
      GTest::gtest Threads::Threads)
    target_precompile_headers(${owner} PRIVATE ${ZELQA_PCH_QT_HEADERS} ${ZELQA_PCH_TEST_HEADERS})
  endif()
endfunction()

# zelqa_pch(TARGET KIND): TARGET's files start with the precompiled headers of KIND.
function(zelqa_pch target kind)
  if(NOT ZELQA_PCH)
    return()
  endif()
  if(kind STREQUAL "qt")
    if(target STREQUAL "platform_ui")
      target_precompile_headers(platform_ui PRIVATE ${ZELQA_PCH_QT_HEADERS})
    else()
      target_precompile_headers(${target} REUSE_FROM platform_ui)
    endif()
  else()
    zelqa_pch_owner(${kind})
    target_precompile_headers(${target} REUSE_FROM zelqa_pch_${kind})
  endif()
endfunction()

# The interface libraries compile their files in batches of eight as well; a file whose
# local names clash with another's stays on its own (SKIP_UNITY_BUILD_INCLUSION).
function(zelqa_ui_unity name)
  if(ZELQA_UI_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# zelqa_fuzz_targets(LIB): one libFuzzer executable for each fuzz/*_fuzz.cpp of the calling
# folder, linked with LIB (the library its replay test links), in the tree's fuzz/ folder.
# Defined with ZELQA_FUZZ only; the tree's own flags carry -fsanitize=fuzzer-no-link.
function(zelqa_fuzz_targets lib)
  if(NOT ZELQA_FUZZ)
    return()
  endif()
  file(GLOB harnesses CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(h IN LISTS harnesses)
    get_filename_component(name ${h} NAME_WE)
    add_executable(${name} ${h})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${lib} Threads::Threads)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()
