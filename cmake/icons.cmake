# The application icon at the usual hicolor sizes, made from icons/tarnwick.svg at build time
# (rsvg-convert, Debian package librsvg2-bin). The tray and the window find them under
# ${TARNWICK_ICON_THEME_DIR}/hicolor/<n>x<n>/apps/tarnwick.png.
find_program(TARNWICK_RSVG_CONVERT rsvg-convert REQUIRED)
set(TARNWICK_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/tarnwick.svg)
set(TARNWICK_ICON_THEME_DIR ${CMAKE_BINARY_DIR}/icons)
set(TARNWICK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(TARNWICK_ICON_FILES "")
foreach(size ${TARNWICK_ICON_SIZES})
  set(folder ${TARNWICK_ICON_THEME_DIR}/hicolor/${size}x${size}/apps)
  set(png ${folder}/tarnwick.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${TARNWICK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TARNWICK_ICON_SOURCE}
    DEPENDS ${TARNWICK_ICON_SOURCE}
    COMMENT "Drawing the ${size}x${size} application icon" VERBATIM)
  list(APPEND TARNWICK_ICON_FILES ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${TARNWICK_ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps)
add_custom_target(tarnwick_icons ALL DEPENDS ${TARNWICK_ICON_FILES})

# The launcher entry is not part of the install directory, which an update replaces as a whole:
# scripts/install-user writes it into the user's menu with this tool, which shares its code with
# the login entry the shell writes, so both always agree.
add_executable(tarnwick_desktop_entry ${CMAKE_SOURCE_DIR}/tools/desktop_entry.cpp)
target_compile_options(tarnwick_desktop_entry PRIVATE ${TARNWICK_WARNINGS})
target_link_libraries(tarnwick_desktop_entry PRIVATE tarnwick_core)
add_dependencies(tarnwick tarnwick_desktop_entry)
