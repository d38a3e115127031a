/*
 * Composes the help texts that commands append to their options: the list of exit statuses and the
 * rules of the image check. A command names the statuses it can end with, and ExitStatusHelp picks
 * their meanings from one table, so that the same status reads alike everywhere. Words that differ
 * between systems come from HelpNames, and the checksum wording comes from the loader.
 */
#include "cli/commands/command_help.h"

#include "cli/exit_codes.h"
#include "common/help_names.h"
#include "loader/image_format.h"

#include <algorithm>

namespace {

// What each exit status means, as the help shows it.
struct SExitStatusText {
    int status;
    // Only a view: the text behind it must live as long as the table, as a string literal does.
    std::string_view meaning;
};
// The help lists statuses in this order, whatever the order in which a command names them. A
// status without an entry here is left out silently, so a new one needs its line.
const SExitStatusText kExitStatusTexts[] = {
    {ExitSuccess, "success"},
    {ExitFailure, "unexpected error"},
    {ExitUsage, "wrong command line"},
    {ExitBadImage, "the image cannot be opened, is malformed or damaged (nothing was sent to the device)"},
    {ExitLinkNotOpened, "the serial port or the TCP connection could not be opened"},
    {ExitDeviceFailed, "the device did not answer as it must, or the link failed during the exchange"},
    {ExitDowngradeRefused,
     "refused downgrade: the device runs newer firmware than the embedded one, or its version is unreadable"},
    {ExitCancelled, "cancelled at a question: not answered Yes (nothing was sent)"},
    {ExitFileCommandFailed, "encrypt, decrypt or patch failed"},
    {ExitSomeNotLoaded, "several devices: some device was not loaded and confirmed (the summary and --report "
                        "say which)"},
    {ExitOtherFirmware,
     "the device restarted after the load with another firmware: the new one did not start"},
    {ExitNotConfirmed, "loaded, not confirmed: the restarted device gave no readable version within "
                       "--confirm-timeout"},
    // What interrupts a program, and how, is the system's own.
    {ExitInterrupted, HelpNames().interruptedStatus},
};

} // namespace

std::string ExitStatusHelp(std::initializer_list<int> statuses, bool erases, const char* badImage) {
    std::string text = "Exit status:";
    for (const SExitStatusText& entry : kExitStatusTexts) {
        if (std::ranges::find(statuses, entry.status) != statuses.end()) {
            // Right-aligned to five characters: a one-digit status gets four spaces before it, a
            // three-digit one two.
            const std::string number = std::to_string(entry.status);
            std::string_view meaning = entry.meaning;
            if (entry.status == ExitInterrupted && !erases) {
                // A command that erases nothing is simply interrupted.
                meaning = HelpNames().interruptedReadOnly;
            } else if (entry.status == ExitBadImage && badImage != nullptr) {
                // Replaces the meaning for this call alone; the table stays as it is.
                meaning = badImage;
            }
            // Indented, so that the manual page makes each a tagged paragraph.
            text += "\n" + std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + "  " +
                    std::string(meaning);
        }
    }
    // Needs both: a command that may erase but does not name the interrupted status gets no text
    // on signals.
    if (erases && std::ranges::find(statuses, ExitInterrupted) != statuses.end()) {
        // How interrupts meet a load, below the statuses of the commands that load.
        text += "\n\n" + std::string(HelpNames().signalsHelp);
    }
    return text;
}

std::string ImageCheckHelp() {
    std::string help = R"(The image is checked whole before anything is sent:
  data above FFFF (a load packet carries only the low 16 bits of an address, so they would be written
  over the data there) and {checksums} (a damaged file, which the
  device's loader would write as it stands) are refused, naming the line, unless --truncate-addresses or
  --ignore-checksums.)";
    constexpr std::string_view kChecksums = "{checksums}";
    // The placeholder must stay in the text above exactly once: replace throws std::out_of_range
    // when find comes back with nothing, and a second one would be printed as it stands.
    help.replace(help.find(kChecksums), kChecksums.size(), ImageChecksumRefusals());
    return help;
}
