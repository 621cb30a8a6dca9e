# The release archive: the two shipped programs, their text files, the user
# guide and its pictures, nothing else of the build (no stand-ins, no tests).
# Made in the win32 preset, into build/win32/release, by
#   cpack --config build/win32/CPackConfig.cmake
# or by scripts/release.sh.
if(NOT WIN32)
  return()
endif()

# Everything of ours goes into one component, and only that component is
# packed: install rules that other parts of the build may bring along stay
# out of the archive.
set(KORVEL_RELEASE_COMPONENT release)

install(TARGETS korveltools RunKorvel
        RUNTIME DESTINATION . COMPONENT ${KORVEL_RELEASE_COMPONENT})

# Text files for Windows users: CRLF line ends.
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/INSTALL.txt.in ${packaging_out}/INSTALL.txt
               @ONLY NEWLINE_STYLE WIN32)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VERSION.txt.in ${packaging_out}/VERSION.txt
               @ONLY NEWLINE_STYLE WIN32)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${packaging_out}/LICENSE.txt
               @ONLY NEWLINE_STYLE WIN32)
# The user guide as one HTML page, rendered from the same Markdown the
# repository shows, with the pictures it shows beside it in the same relative
# folder as in the sources.
find_program(KORVEL_MARKDOWN markdown_py REQUIRED)
set(guide ${CMAKE_SOURCE_DIR}/docs/user-guide.md)
add_custom_command(OUTPUT ${packaging_out}/USER-GUIDE.html
  COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${KORVEL_MARKDOWN} -DGUIDE=${guide}
          -DOUT=${packaging_out}/USER-GUIDE.html -P ${CMAKE_CURRENT_LIST_DIR}/render-guide.cmake
  DEPENDS ${guide} ${CMAKE_CURRENT_LIST_DIR}/render-guide.cmake
  VERBATIM)
add_custom_target(user_guide ALL DEPENDS ${packaging_out}/USER-GUIDE.html)
install(FILES ${packaging_out}/INSTALL.txt ${packaging_out}/LICENSE.txt ${packaging_out}/VERSION.txt
              ${packaging_out}/USER-GUIDE.html
        DESTINATION . COMPONENT ${KORVEL_RELEASE_COMPONENT})
file(STRINGS ${guide} guide_pictures REGEX "\\(screenshots/[^)]*\\.png\\)")
list(TRANSFORM guide_pictures REPLACE ".*\\((screenshots/[^)]*\\.png)\\).*" "${CMAKE_SOURCE_DIR}/docs/\\1")
install(FILES ${guide_pictures} DESTINATION screenshots COMPONENT ${KORVEL_RELEASE_COMPONENT})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvel-desktop-tools)
set(CPACK_PACKAGE_VENDOR "Brennik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvel-desktop-tools-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvel Desktop Tools and the RunKorvel launcher")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# One archive, installed from our component alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${KORVEL_RELEASE_COMPONENT};/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
include(CPack)
