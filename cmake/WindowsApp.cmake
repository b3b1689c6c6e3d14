# The whole program for Windows (QVS_WINDOWS_APP), laid out as Qt's deployment tool would lay it out: the
# programs, the Qt and compiler runtime DLLs beside them, Qt's plugins in their folders. `cmake --install`
# puts that tree in place; the windows_dist target turns it into the zip and the installer.
include(cmake/WindowsResource.cmake)

# qvs-sim.exe is a window program, so starting it from the Start menu opens no console. Its console twin
# qvs-sim.com is the same program built for the console: cmd and PowerShell take .com before .exe when the
# user types "qvs-sim", so the console waits for it, shows its lines, and hands it Ctrl-C.
set_target_properties(qvs-sim PROPERTIES WIN32_EXECUTABLE ON)
target_sources(qvs-sim PRIVATE ${QVS_RC})
add_executable(qvs-sim-console src/main.cpp ${QVS_RC})
target_compile_definitions(qvs-sim-console PRIVATE QVS_WITH_HTTP=1 QVS_WITH_WINDOW=1)
target_link_libraries(qvs-sim-console PRIVATE qvs_ui qvs_http qvs_app)
set_target_properties(qvs-sim-console PROPERTIES OUTPUT_NAME qvs-sim SUFFIX .com)

install(TARGETS qvs-sim qvs-sim-console qvs-master RUNTIME DESTINATION .)

# The Qt DLLs the programs link, the platform plugin every window needs, and the native style.
foreach(qt_library Core Gui Widgets Network)
    install(FILES $<TARGET_FILE:Qt6::${qt_library}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()
# Qt's own dialog texts in English (there are none in Serbian); Qt looks for them beside the program.
find_file(QVS_QTBASE_EN qtbase_en.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(QVS_QTBASE_EN)
    install(FILES ${QVS_QTBASE_EN} DESTINATION translations)
endif()

# The compiler's runtime, which the Qt DLLs and the programs share.
foreach(runtime libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
        message(FATAL_ERROR "the compiler's ${runtime} was not found")
    endif()
    install(FILES ${runtime_path} DESTINATION .)
endforeach()

# What a user reads, and the notes on what is shipped under which licence.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/dist/copyright DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/dist/windows/THIRD-PARTY.txt DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION examples)
# Debian's copyright files of the very sources the shipped parts were built from, and the licence texts
# they refer to.
foreach(note "libqt6core6:Qt.txt" "gcc-mingw-w64-base:gcc-runtime.txt" "mingw-w64-common:mingw-w64.txt"
             "libtomlplusplus-dev:tomlplusplus.txt")
    string(REPLACE ":" ";" note "${note}")
    list(GET note 0 package)
    list(GET note 1 name)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name})
endforeach()
foreach(text LGPL-3 GPL-3 GPL-2)
    install(FILES /usr/share/common-licenses/${text} DESTINATION licenses RENAME ${text}.txt)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/dist/wireshark/qvs.lua DESTINATION wireshark)

# dist/qvs-sim-<version>-win64.zip and dist/qvs-sim-<version>-setup.exe.
find_program(QVS_MAKENSIS makensis)
add_custom_target(windows_dist
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DVERSION=${PROJECT_VERSION} -DMAKENSIS=${QVS_MAKENSIS} -DICON=${QVS_ICO}
            -P ${CMAKE_SOURCE_DIR}/cmake/WindowsDist.cmake
    DEPENDS qvs-sim qvs-sim-console qvs-master
    USES_TERMINAL
    VERBATIM)
