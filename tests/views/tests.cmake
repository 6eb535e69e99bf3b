# The windows' tests: Qt Test programs on the offscreen platform, each with its own settings,
# cache, runtime and program folders (views/window_test.h). Labelled "windows".
find_package(Qt6 REQUIRED COMPONENTS Test)

# tracelet_add_window_test(<name> SOURCES <files...> [LIBS <targets...>])
function(tracelet_add_window_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/recording_notifier.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/views)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE tracelet_windows Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "windows" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

tracelet_add_window_test(controls_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../controls/tst_controls.cpp)
tracelet_add_window_test(capture_view_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture_view.cpp)
tracelet_add_window_test(dialogs_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dialogs.cpp)
tracelet_add_window_test(application_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_application.cpp
    LIBS tracelet_headless)
target_compile_definitions(application_windows_test PRIVATE
    TRACELET_PROGRAM="$<TARGET_FILE:tracelet>")
add_dependencies(application_windows_test tracelet)
tracelet_add_window_test(exit_and_unsaved_windows_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exit_and_unsaved.cpp LIBS tracelet_headless)
tracelet_add_window_test(keys_help_mail_windows_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keys_help_mail.cpp LIBS tracelet_headless)
