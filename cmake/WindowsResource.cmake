# The Windows program's icon and version resource. The icon is packed from PNGs drawn from the SVG; the
# resource script takes the project version. A test checks the resource against the program's own
# version strings, so that Explorer and the About box cannot drift apart; the other Windows tests of
# application files run beside it.
enable_language(RC)
find_program(QVS_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QVS_ICO ${CMAKE_BINARY_DIR}/qvs-sim.ico)
set(ico_pngs)
foreach(size 16 20 24 32 40 48 64 256)
    set(png ${CMAKE_BINARY_DIR}/ico/${size}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ico
        COMMAND ${QVS_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                ${CMAKE_SOURCE_DIR}/dist/qvs-sim.svg
        DEPENDS ${CMAKE_SOURCE_DIR}/dist/qvs-sim.svg
        VERBATIM)
    list(APPEND ico_pngs ${png})
endforeach()
add_custom_command(
    OUTPUT ${QVS_ICO}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/ico_from_pngs.py ${QVS_ICO} ${ico_pngs}
    DEPENDS ${ico_pngs} ${CMAKE_SOURCE_DIR}/cmake/ico_from_pngs.py
    VERBATIM)

set(QVS_RC ${CMAKE_BINARY_DIR}/qvs-sim.rc)
configure_file(${CMAKE_SOURCE_DIR}/dist/qvs-sim.rc.in ${QVS_RC} @ONLY)
set_source_files_properties(${QVS_RC} PROPERTIES OBJECT_DEPENDS ${QVS_ICO})

if(QVS_WINDOWS_APP)
    return()
endif()
# The application files those tests need are plain C++, so they run here without Qt for Windows.
file(GLOB app_win_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/*_win_test.cpp)
add_executable(app_win_tests ${app_win_tests} ${CMAKE_SOURCE_DIR}/src/app/version_info.cpp
                             ${CMAKE_SOURCE_DIR}/src/app/comm_settings_rules.cpp ${QVS_RC})
target_include_directories(app_win_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(app_win_tests PRIVATE qvs_comm version GTest::gtest GTest::gtest_main)
add_test(NAME app_win_tests COMMAND app_win_tests --gtest_brief=1)
set_tests_properties(app_win_tests PROPERTIES TIMEOUT 300)
