// The record of the one download in flight, kept in ShellState::transfer. Here rather than with
// the download flow because the shared state holds it and sits below the windows that run it.
#pragma once

#include "model/downloads_transfer.hpp"
