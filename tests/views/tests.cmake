# The application tests start the program on the headless command's sample trace; the first also
# starts the built program.
target_link_libraries(tst_application PRIVATE tracelet_headless)
target_compile_definitions(tst_application PRIVATE TRACELET_PROGRAM="$<TARGET_FILE:tracelet>")
add_dependencies(tst_application tracelet)
target_link_libraries(tst_exit_and_unsaved PRIVATE tracelet_headless)
target_link_libraries(tst_keys_help_mail PRIVATE tracelet_headless tracelet_version)
target_link_libraries(tst_notifications PRIVATE tracelet_headless)
