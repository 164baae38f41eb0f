# mobilekt_add_test(NAME name SOURCES ... LIBS ... [DBUS] [X11] [SCREEN WIDTHxHEIGHT])
# One QtTest executable per unit. DBUS tests get a private session bus of their own;
# X11 tests a virtual X server of their own. SCREEN gives the others a screen of that size
# in place of the offscreen platform's 800x600, for windows that fit themselves to it.
function(mobilekt_add_test)
    cmake_parse_arguments(T "DBUS;X11" "NAME;SCREEN" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    # Helpers shared by the tests, such as requiretool.h.
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        MOBILEKT_FIXTURES="${PROJECT_SOURCE_DIR}/fixtures"
        MOBILEKT_PROGRAM_DIR="${MOBILEKT_PROGRAM_DIR}")
    set(platform offscreen)
    if(T_SCREEN)
        string(REPLACE "x" ";" size ${T_SCREEN})
        list(GET size 0 width)
        list(GET size 1 height)
        set(config ${CMAKE_BINARY_DIR}/tests/offscreen-${T_SCREEN}.json)
        file(WRITE ${config} "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                             "\"width\": ${width}, \"height\": ${height}}]}\n")
        set(platform offscreen:configfile=${config})
    endif()
    # Every test gets a home, configuration, cache and temporary folder of its own.
    set(isolated ${PROJECT_SOURCE_DIR}/tests/run-isolated.sh)
    if(T_X11)
        set(platform xcb)
        add_test(NAME ${T_NAME} COMMAND ${isolated} xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${T_NAME}>)
    elseif(T_DBUS)
        add_test(NAME ${T_NAME} COMMAND ${isolated} dbus-run-session -- $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${isolated} $<TARGET_FILE:${T_NAME}>)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;LC_ALL=C.UTF-8"
        TIMEOUT 600)
endfunction()
