#pragma once

// Prepares the console before anything is printed: on Windows a console shows the program's text as written
// (whatever its code page, which stays the user's) and understands the control sequences the progress bar
// redraws itself with, while a pipe or a file gets the UTF-8 bytes; elsewhere the terminal does already.
void PrepareConsole();
