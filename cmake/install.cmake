# The per-user install: one directory of its own (for example ~/.local/opt/tarnwick) holding
# the program, which a desktop update replaces as a whole. The desktop entry lives outside it
# (scripts/install-user writes it), so replacing the directory never removes the entry.
# Support pages and scripts are compiled into the program; there is nothing else to install.
install(TARGETS tarnwick RUNTIME DESTINATION bin)
# The application identifier, which names the menu and login entries outside the tree: read by
# scripts/uninstall-user from the install itself, so removing it needs neither the build nor
# the sources it came from. Release archives carry it too, so an update keeps it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install/identifier
  CONTENT "${TARNWICK_IDENTIFIER_BASE}.${TARNWICK_CHANNEL}\n")
install(FILES ${CMAKE_BINARY_DIR}/install/identifier DESTINATION share/tarnwick)

# The one-step swap of the new tree into the install directory's place (scripts/install-user).
add_executable(tarnwick_exchange ${CMAKE_SOURCE_DIR}/tools/exchange.cpp)
target_compile_options(tarnwick_exchange PRIVATE ${TARNWICK_WARNINGS})
add_dependencies(tarnwick tarnwick_exchange)
