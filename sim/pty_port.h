#pragma once

#include "common/file_descriptor.h"

#include <filesystem>
#include <string>

// The USB interface's serial port, played by a pseudo-terminal: the simulator keeps the master side, and a
// symbolic link at a path of the caller's choice names the slave side, which the updater opens as its port.
class CPtyPort {
public:
    // Creates the pseudo-terminal (raw, so that no byte is changed or echoed) and the link. An existing
    // symbolic link at that path is replaced; anything else there is left alone and CException is thrown.
    explicit CPtyPort(std::filesystem::path link);
    // Removes the link if it still names this simulator's pseudo-terminal.
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    int Descriptor() const { return master_.Get(); }
    const std::filesystem::path& Link() const { return link_; }
    const std::string& SlavePath() const { return slavePath_; }

    // True while some program has the slave side open, or left bytes in it that are still to be read.
    bool PeerPresent() const;

    // Drops the line as a pulled cable would (the updater's next read or write fails) and offers a fresh
    // pseudo-terminal under the same link.
    void Renew();

private:
    void Open();
    static void WaitUntilRead(const std::string& slavePath);

    std::filesystem::path link_;
    CFileDescriptor master_;
    std::string slavePath_;
};
