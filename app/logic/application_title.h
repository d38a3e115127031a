#pragma once

// The application title: the updater window's caption and the caption of every message box.
inline constexpr char kApplicationTitle[] = "KESTA DALI Interface Firmware Updater";
