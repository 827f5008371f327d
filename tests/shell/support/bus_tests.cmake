# Tray and notification tests against fake peers on the session bus. Separate
# executables built from their own sources: they must not share a process
# with a running backend, whose own tray items would reach the fake watcher.
# They claim well-known names on the one test bus, so runs that own the same
# names are kept apart.
add_library(vl_shell_test_bus STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_bus.cpp)
target_link_libraries(vl_shell_test_bus PUBLIC vl_options PkgConfig::GLIB)

# A program of its own on the real backend, for what happens when a menu
# entry ends the process; the tray tests start it.
add_executable(quitting_tray ${CMAKE_CURRENT_LIST_DIR}/quitting_tray.cpp)
target_link_libraries(quitting_tray PRIVATE vl_options vl_shell_gtk)

add_executable(shell_tray_tests ${CMAKE_CURRENT_SOURCE_DIR}/tray_test.cpp
               ${PROJECT_SOURCE_DIR}/shell/gtk/tray.cpp
               ${PROJECT_SOURCE_DIR}/shell/gtk/tray_menu.cpp)
target_link_libraries(shell_tray_tests PRIVATE vl_shell_test_bus vl_shell_text PkgConfig::GTKWEB
                      GTest::gtest_main)
target_compile_definitions(shell_tray_tests PRIVATE
                           VL_QUITTING_TRAY="$<TARGET_FILE:quitting_tray>")
add_dependencies(shell_tray_tests quitting_tray)
add_test(NAME shell_tray_tests COMMAND shell_tray_tests)
set_tests_properties(shell_tray_tests PROPERTIES RESOURCE_LOCK org.kde.StatusNotifierWatcher)

add_executable(shell_notification_tests ${CMAKE_CURRENT_SOURCE_DIR}/notification_test.cpp
               ${PROJECT_SOURCE_DIR}/shell/gtk/notification.cpp)
target_link_libraries(shell_notification_tests PRIVATE vl_shell_test_bus vl_shell_text
                      GTest::gtest_main)
add_test(NAME shell_notification_tests COMMAND shell_notification_tests)
set_tests_properties(shell_notification_tests PROPERTIES
                     RESOURCE_LOCK org.freedesktop.Notifications)
