// Swaps two directories in one step, for scripts/install-user: the new tree takes the install
// directory's place and the old one takes the new tree's, so there is no moment without an
// install and a kill leaves the old install or the new one.
//
//   exchange NEW_TREE INSTALL_DIR
// Exits 0 when swapped, 3 when the file system has no atomic exchange (the script then
// renames twice), 1 on any other failure.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NEW_TREE INSTALL_DIR\n", argv[0]);
        return 2;
    }
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0) return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) return 3;
    std::fprintf(stderr, "%s and %s could not be swapped: %s\n", argv[1], argv[2], std::strerror(error));
    return 1;
}
