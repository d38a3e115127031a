/*
 * Keeps the usage text as a template with named places in braces, and fills them with the running
 * system's names and the loader's image format names. The filling happens once, on the first
 * request, and later requests get a view of the same finished text. Whether the user asked for
 * that text is a separate test on the parsed switches, which doesn't build it.
 */
#include "app/logic/switches_help.h"

#include "common/help_names.h"
#include "loader/image_format.h"

#include <string>
#include <utility>

namespace {

// Each place in braces must be spelled exactly as SwitchesHelp looks it up, and stand here once:
// the lookup replaces the first occurrence, so a second one would be printed with its braces. The
// raw string ends at the first closing parenthesis followed by a double quote, so the text can
// hold either of them but not that pair.
constexpr std::string_view kHelp = R"(Usage: didfwupdate [SWITCH]...
The KESTA DALI Interface Firmware Updater: writes new firmware into a DALI interface device (DID)
through the loader the device carries, over a USB serial port or over the network, in a window.

Without switches it shows the window. The switches preset its fields, start an update at once, or run
a command and close. didfw does the same jobs without a window.

A switch starts with '/' or '-' and its name is matched in any case. A value follows the name directly,
with or without a ':' between them ({examples}); a separate parameter is never a value.

Switches:
  /ComPort:PORT   preset the serial port: {port forms}
  /IP:ADDRESS     preset the IPv4 address of an Ethernet interface
  /Port:NUMBER    preset its TCP port (10001 when not given)
  /FileName:FILE  load this {formats} image instead of the built-in one
  /NoWarning      no warning before an update
  /NoConfirm      do not ask the restarted device its version after the load (for devices that need a
                  power cycle to start the new firmware); the end says it is not confirmed
  /LC             start an update over the serial port at once
  /LIP            start an update at the IP address and port at once (ignored with /LC)
  /QUIT           no end message after an update; after /LC or /LIP, close once the update has ended
  /Invisible      do not show the window (message boxes are still shown)
  /Encrypt:FILE   encrypt FILE into FILE.enc (the extension replaced), then close
  /Decrypt:FILE   decrypt FILE into FILE.rec (the extension replaced), then close
  /Patch          replace this program's file by a copy that carries the /FileName image with the
                  /Version text, start the copy and close (the program's folder must be writable;
                  a program installed by the package manager is not replaced: didfw patch --output)
  /Version:TEXT   the version text for /Patch, such as 3.5.0
  /DeleteOld      given by /Patch to the new copy: delete the replaced file (the program's name
                  with the extension .OLD), report and close
  /?, -h, --help  print this text and exit
  --version       print the program's version and that of the firmware it carries, and exit

After a load the device restarts with its new firmware; the updater then asks its version until it
answers, for at most 30 s, and shows it at the top of the window.

Exit status:
  0  a normal end: the window was closed, a command succeeded, or an update started by /LC or /LIP
     together with /QUIT loaded the firmware completely and the restarted device reported its version
     (with /NoConfirm: the end of the load was delivered)
  1  an update started by /LC or /LIP with /QUIT did not load the firmware: a question was not answered
     Yes, the image or the link could not be opened, or the load failed
  2  another instance runs in this session, or the instance lock could not be made
  3  /Encrypt, /Decrypt or /Patch failed, or /Patch lacked /Version or /FileName
  4  {window not shown}
 10  such an update loaded the firmware, but the device restarted with another version: the new
     firmware did not start
 11  such an update loaded the firmware, but the restarted device reported no readable version within
     30 s: not confirmed (it may need a power cycle)
{window interrupted})";

} // namespace

// HasFlag compares the whole text after the switch character, so "/helpme" doesn't count. The
// two-dash form needs a name of its own, "-help", because its second dash is still part of the
// text that is compared.
bool AsksForSwitchesHelp(const CSwitches& switches) {
    return switches.HasFlag("?") || switches.HasFlag("h") || switches.HasFlag("help") ||
           switches.HasFlag("-help");
}

// The help with the names of the system it runs on in their places.
std::string_view SwitchesHelp() {
    // Static because the function returns a view: a local string would be gone before the caller
    // could read it. The lambda runs during the first call, even when several threads call at
    // once; if it throws, the next call tries again.
    static const std::string help = [] {
        std::string text(kHelp);
        const SHelpNames& names = HelpNames();
        for (const auto& [place, name] :
             {std::pair{std::string_view("{examples}"), names.switchValueExamples},
              std::pair{std::string_view("{port forms}"), names.serialPortForms},
              std::pair{std::string_view("{window not shown}"), names.windowNotShown},
              std::pair{std::string_view("{window interrupted}"), names.windowInterrupted}}) {
            // A place missing from the template makes find return npos, and replace then throws
            // std::out_of_range, so renaming a place on one side fails at the first request for
            // the help. Each search starts at the beginning of the text filled so far, so an
            // inserted name must not contain the spelling of a place that is filled later.
            text.replace(text.find(place), place.size(), name);
        }
        // The kinds of image come from the loader's table, so that a new kind is listed here too.
        constexpr std::string_view kFormats = "{formats}";
        text.replace(text.find(kFormats), kFormats.size(), ImageFormatNames());
        return text;
    }();
    return help;
}
