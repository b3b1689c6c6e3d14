# The window and the HTTP interface reach a run only through the session: a front end that includes
# the line, the device memory or the settings file's code could start holding rules of its own again.
# Besides their own folder they include app/ headers and the value types app/ hands out, named here.
# Run as: cmake -DSOURCE_DIR=<root> -P front_end_includes.cmake
cmake_policy(SET CMP0057 NEW)
set(value_types
    device/value_panel.h        # TPanel
    device/value_table.h        # TSensorValue
    device/value_range.h        # the stored value's range
    device/module_profile.h     # a type's name, label and ranges
    device/rf_texts.h           # the RF table's columns
    device/exchange_decoder.h   # a decoded exchange, as the traffic feed gives it
    settings/settings_records.h # TCommSetup, TCommSetupB, TView, TLineSettings
    settings/fault_settings.h   # TFaultSettings
    settings/value_texts.h      # a type's name and a value's text
    kiln/kiln_run.h             # TKilnRun
)
set(offenders "")
set(count 0)
foreach(front_end ui http)
    file(GLOB_RECURSE files "${SOURCE_DIR}/src/${front_end}/*.cpp" "${SOURCE_DIR}/src/${front_end}/*.h")
    list(LENGTH files n)
    math(EXPR count "${count} + ${n}")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
            if(header MATCHES "^(app|${front_end})/" OR header IN_LIST value_types)
                continue()
            endif()
            file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
            list(APPEND offenders "${shown}: ${header}")
        endforeach()
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "Front ends include headers below app/; go through the session instead:\n${text}")
endif()
message(STATUS "${count} window and HTTP files, each includes app/, its own folder and value types only")
