#pragma once

// Prepares the console before anything is printed: on Windows it shows UTF-8 and understands the control
// sequences the progress bar redraws itself with; elsewhere the terminal does already.
void PrepareConsole();
