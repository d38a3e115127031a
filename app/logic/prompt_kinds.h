#pragma once

// What a prompt looks like; the real dialogs pick their icon from it.
enum class EPromptKind { Message, Information, Warning, Confirmation };

// Questions have Yes as their default button, except where a careless Enter could harm the device.
enum class EPromptButtons { Ok, YesNo, YesNoDefaultNo };

enum class EPromptAnswer { Ok, Yes, No };
