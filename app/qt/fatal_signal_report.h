#pragma once

// Makes a crash (segmentation fault, bus error, abort, ...) write the signal and a backtrace to standard
// error before the process ends as the signal would end it.
void InstallFatalSignalReport();
