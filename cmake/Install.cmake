# Where `cmake --install` puts the programs and their desktop files: the layout the Debian
# package ships, so that other distributions can package the same way.
include(GNUInstallDirs)

# Both link only system libraries: no run path (Qt's project setup would add $ORIGIN/../lib).
set_target_properties(lanchat lanchat-peer PROPERTIES INSTALL_RPATH "")
install(TARGETS lanchat lanchat-peer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${packaging}/lanchat.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/lanchat-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME lanchat.png)
endforeach()
install(FILES ${packaging}/lanchat.1 ${packaging}/lanchat-peer.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The prepared texts everyone is offered until they keep their own (/etc/xdg for /usr).
install(FILES ${PROJECT_SOURCE_DIR}/docs/lanchat.txt
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/lanchat)

# AppStream wants a web address for a screenshot, and the project publishes none of its own;
# a packager who puts docs/main-window.png on the web names it here.
set(LANCHAT_SCREENSHOT_URL "" CACHE STRING "Web address of docs/main-window.png for software centres")
set(LANCHAT_METAINFO_SCREENSHOTS "")
if(LANCHAT_SCREENSHOT_URL)
  string(CONCAT LANCHAT_METAINFO_SCREENSHOTS
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The chat window with a few colleagues</caption>\n"
    "      <image>${LANCHAT_SCREENSHOT_URL}</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
# The day this version was released, for the AppStream release entry.
set(LANCHAT_RELEASE_DATE 2026-12-13)
set(metainfo lan.lanchat.lanchat.metainfo.xml)
configure_file(${packaging}/${metainfo}.in ${CMAKE_CURRENT_BINARY_DIR}/${metainfo} @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
