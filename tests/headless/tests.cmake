# Tests of the headless command (sources under src/headless, and the built program itself).
if(TARGET tracelet_headless)
    tracelet_add_test(headless_tests LABELS core
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_options_tests.cpp
                ${CMAKE_CURRENT_LIST_DIR}/sample_trace_tests.cpp
        LIBS tracelet_headless)

    tracelet_add_test(headless_command_tests LABELS core
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_command_tests.cpp
        LIBS tracelet_headless)
    target_compile_definitions(headless_command_tests PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(headless_command_tests tracelet-capture)
    target_compile_definitions(headless_capture_live_test PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(headless_capture_live_test tracelet-capture)
endif()
