# Install rules and the Debian package: the program, its desktop entry and icons where desktop
# menus look, the manual page where man looks, and the README with docs/ as documentation.

include(GNUInstallDirs)

set(QVS_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS qvs-sim qvs-master RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The parts qvs-sim hands the window and the HTTP interface over to: the package's private folder.
if(QVS_PROGRAM_PARTS)
    install(TARGETS ${QVS_PROGRAM_PARTS} RUNTIME DESTINATION libexec/qvs-sim)
endif()
# The Wireshark dissector for the captures of --pcap-file; the README says how to enable it.
install(FILES ${QVS_DIST_DIR}/wireshark/qvs.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/qvs-sim/wireshark)
install(FILES ${QVS_DIST_DIR}/qvs-sim.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QVS_DIST_DIR}/qvs-sim.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG sizes are drawn from the one SVG, so they never drift from it.
find_program(QVS_RSVG_CONVERT rsvg-convert REQUIRED)
set(QVS_ICON_SIZES 16 22 24 32 48 64 128 256 CACHE INTERNAL "PNG icon sizes")
set(generated_files)
foreach(size ${QVS_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/qvs-sim.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${QVS_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${QVS_DIST_DIR}/qvs-sim.svg
        DEPENDS ${QVS_DIST_DIR}/qvs-sim.svg
        VERBATIM)
    list(APPEND generated_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages are installed compressed, as Debian's policy asks; -n keeps the file reproducible.
find_program(QVS_GZIP gzip REQUIRED)
foreach(page qvs-sim qvs-master)
    configure_file(${QVS_DIST_DIR}/${page}.1.in ${CMAKE_BINARY_DIR}/${page}.1 @ONLY)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${page}.1.gz
        COMMAND ${QVS_GZIP} -9nf --keep ${CMAKE_BINARY_DIR}/${page}.1
        DEPENDS ${CMAKE_BINARY_DIR}/${page}.1
        VERBATIM)
    list(APPEND generated_files ${CMAKE_BINARY_DIR}/${page}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's own changelog, in Debian's format, compressed as its policy asks.
set(QVS_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package")
set(QVS_DEBIAN_VERSION ${PROJECT_VERSION}-${QVS_DEBIAN_REVISION})
configure_file(${QVS_DIST_DIR}/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
    COMMAND ${QVS_GZIP} -9nf --keep ${CMAKE_BINARY_DIR}/changelog.Debian
    DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
    VERBATIM)
list(APPEND generated_files ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz ${QVS_DIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${QVS_DIST_DIR}/qvs-sim.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME qvs-sim)

# What software centres show: description, screenshots, the desktop entry it belongs to.
configure_file(${QVS_DIST_DIR}/org.example.qvs_sim.metainfo.xml ${CMAKE_BINARY_DIR}/org.example.qvs_sim.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.example.qvs_sim.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

add_custom_target(qvs_dist_files ALL DEPENDS ${generated_files})

# The template unit for running a line headless as a system service (qvs-sim@line1).
install(FILES ${QVS_DIST_DIR}/qvs-sim@.service DESTINATION lib/systemd/system)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The kiln runs and the API example the README and docs/ point to.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Debian package. There are no maintainer scripts: the user's settings and logs live in their
# documents folder (or a service's state folder), which neither installing nor removing the package
# touches.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvs-sim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QVS_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "QVS Sim Project")
set(CPACK_PACKAGE_CONTACT "QVS Sim Project <maintainers@qvs-sim.example.org>"
    CACHE STRING "maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of a wood-drying kiln's measuring and communication module")
# Debian wants the description's lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "qvs-sim takes the place of the measuring and communication module of a
wood-drying kiln on a serial line. It answers the kiln controller's requests
as the chosen module type would, from a simulated device memory, while the
user sets each reading with its state and flags in a window and watches the
line on two lamps. It also runs without a window, as a service if need be.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qvs-sim.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin, which the Qt libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "socat, tshark | wireshark")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
include(CPack)
