# The Windows program's icon and version resource. The icon is packed from PNGs drawn from the SVG; the
# resource script takes the project version. The test checks the resource against the program's own
# version strings, so that Explorer and the About box cannot drift apart.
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

add_executable(version_resource_tests ${CMAKE_SOURCE_DIR}/tests/app/version_resource_win_test.cpp
                                      ${CMAKE_SOURCE_DIR}/src/app/version_info.cpp ${QVS_RC})
target_include_directories(version_resource_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(version_resource_tests PRIVATE version GTest::gtest GTest::gtest_main)
add_test(NAME version_resource_tests COMMAND version_resource_tests --gtest_brief=1)
set_tests_properties(version_resource_tests PROPERTIES TIMEOUT 300)
