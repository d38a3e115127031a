/*
 * Fulfils the shared preparation call without changing any terminal setting.
 */
#include "cli/console_mode.h"

void PrepareConsole() {}
