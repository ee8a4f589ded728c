# The per-user install: one directory of its own (for example ~/.local/opt/tarnwick) holding
# the program, which a desktop update replaces as a whole. The desktop entry lives outside it
# (scripts/install-user writes it), so replacing the directory never removes the entry.
# Support pages and scripts are compiled into the program; there is nothing else to install.
install(TARGETS tarnwick RUNTIME DESTINATION bin)
