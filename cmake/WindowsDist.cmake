# Run by the windows_dist target (cmake -P): installs the Windows build into a staging folder, packs it as
# dist/qvs-sim-<version>-win64.zip and makes dist/qvs-sim-<version>-setup.exe from it with makensis.
# Takes BUILD_DIR, SOURCE_DIR, VERSION, MAKENSIS and ICON.
set(name qvs-sim-${VERSION}-win64)
set(stage_root ${BUILD_DIR}/stage)
set(stage ${stage_root}/${name})
set(out_dir ${SOURCE_DIR}/dist)
set(zip ${out_dir}/${name}.zip)
set(setup ${out_dir}/qvs-sim-${VERSION}-setup.exe)

file(REMOVE_RECURSE ${stage_root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
                WORKING_DIRECTORY ${stage_root} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows zip: ${zip}")

if(NOT MAKENSIS)
    message(FATAL_ERROR "makensis not found (Debian package nsis)")
endif()
# The installer's file lists: every file into its folder, and on removal every file, then every folder
# from the deepest up, so that nothing else in them is touched.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(install_list "")
set(remove_list "")
set(folders "")
set(current_folder "-")
set(size 0)
foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    string(REPLACE "/" "\\" win_folder "${folder}")
    string(REPLACE "/" "\\" win_file "${file}")
    if(NOT folder STREQUAL current_folder)
        if(folder STREQUAL "")
            string(APPEND install_list "SetOutPath \"$INSTDIR\"\n")
        else()
            string(APPEND install_list "SetOutPath \"$INSTDIR\\${win_folder}\"\n")
            list(APPEND folders ${folder})
        endif()
        set(current_folder ${folder})
    endif()
    string(APPEND install_list "File \"${stage}/${file}\"\n")
    string(APPEND remove_list "Delete \"$INSTDIR\\${win_file}\"\n")
    file(SIZE ${stage}/${file} file_size)
    math(EXPR size "${size} + ${file_size}")
endforeach()
# Parent folders of nested ones are removed after them.
set(all_folders "")
foreach(folder ${folders})
    while(folder)
        list(APPEND all_folders ${folder})
        get_filename_component(folder ${folder} DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES all_folders)
list(SORT all_folders ORDER DESCENDING)
foreach(folder ${all_folders})
    string(REPLACE "/" "\\" win_folder "${folder}")
    string(APPEND remove_list "RMDir \"$INSTDIR\\${win_folder}\"\n")
endforeach()
file(WRITE ${BUILD_DIR}/nsis-files.nsh "${install_list}")
file(WRITE ${BUILD_DIR}/nsis-unfiles.nsh "${remove_list}")
math(EXPR size_kb "(${size} + 1023) / 1024")

file(REMOVE ${setup})
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DOUTFILE=${setup} -DICON=${ICON} -DSIZE_KB=${size_kb}
                        -DFILES=${BUILD_DIR}/nsis-files.nsh -DUNFILES=${BUILD_DIR}/nsis-unfiles.nsh
                        ${SOURCE_DIR}/dist/windows/qvs-sim.nsi
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows installer: ${setup}")
