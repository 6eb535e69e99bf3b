# The application test starts the built program and the headless command's sample trace.
target_link_libraries(tst_application PRIVATE tracelet_headless)
target_compile_definitions(tst_application PRIVATE TRACELET_PROGRAM="$<TARGET_FILE:tracelet>")
add_dependencies(tst_application tracelet)
