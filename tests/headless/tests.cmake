# Tests of the headless command (sources under src/headless, and the built program itself).
if(TARGET tracelet_headless)
    tracelet_add_test(headless_tests LABELS core
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_options_tests.cpp
                ${CMAKE_CURRENT_LIST_DIR}/sample_trace_tests.cpp
        LIBS tracelet_headless)

    tracelet_add_test(headless_command_tests LABELS core
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_command_tests.cpp
                ${CMAKE_CURRENT_LIST_DIR}/replay_full_buffer_tests.cpp
        LIBS tracelet_headless)
    target_compile_definitions(headless_command_tests PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(headless_command_tests tracelet-capture)
    tracelet_add_test(headless_files_tests LABELS core
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_files_tests.cpp
        LIBS tracelet_headless)
    target_compile_definitions(headless_files_tests PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(headless_files_tests tracelet-capture)
    foreach(name headless_signals_tests headless_memory_tests)
        tracelet_add_test(${name} LABELS core
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
            LIBS tracelet_headless)
        target_compile_definitions(${name} PRIVATE
            TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
        add_dependencies(${name} tracelet-capture)
    endforeach()
    target_compile_definitions(headless_capture_live_test PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(headless_capture_live_test tracelet-capture)
    target_compile_definitions(process_capabilities_live_test PRIVATE
        TRACELET_CAPTURE_PROGRAM="$<TARGET_FILE:tracelet-capture>")
    add_dependencies(process_capabilities_live_test tracelet-capture)
endif()

# Who may capture, with a real account outside and inside the group "tracelet" (root only).
if(TARGET tracelet-capture)
    add_test(NAME capture_rights_live_test
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/capture_rights_live_test.sh
                $<TARGET_FILE:tracelet-capture> ${CMAKE_SOURCE_DIR}/tools/grant-capture.sh)
    set_tests_properties(capture_rights_live_test PROPERTIES
        LABELS live SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK system)
endif()
