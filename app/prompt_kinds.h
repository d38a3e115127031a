#pragma once

// What a prompt looks like; the real dialogs pick their icon from it.
enum class EPromptKind { Message, Information, Warning, Confirmation };

enum class EPromptButtons { Ok, YesNo };

enum class EPromptAnswer { Ok, Yes, No };
