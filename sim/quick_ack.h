#pragma once

// Has a TCP socket send the acknowledgement of what it has received now, instead of holding it back for
// a reply to carry it.
void AcknowledgeAtOnce(int socket) noexcept;
