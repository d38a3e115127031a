#pragma once

#include "link/device_target.h"
#include "link/link.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

// A kind of link that a CDeviceTarget can name, with everything the front ends say and take about it: a new
// kind is its link's file and one row of the table, and no front end names it.
struct SLinkKind {
    // The kind as a target, a site report's "link" and a device log's name carry it: "serial", "tcp".
    std::string_view name;
    // The word of didfw's option and of a targets-file line: "serial" (--serial ttyUSB0), "ip" (ip 10.0.0.5).
    std::string_view word;
    // How a targets-file line writes the address after the word: "A.B.C.D[:PORT]", "PORT".
    std::string_view addressForm;
    // What a device's state says while the link opens, before the target: "Opening", "Connecting to".
    std::string_view openingVerb;
    // What the user must see to before the link opens; empty when nothing.
    std::string_view preparation;
    // What a front end adds, as it is, after the message of a link of this kind that did not open: the
    // checks that concern this kind of interface; empty when the message says all.
    std::string_view openFailedHint;
    // What a device that never answered may mean: "Nothing answered " + preposition + " ttyS0 within 10 s: "
    // + question.
    std::string_view silencePreposition;
    std::string_view silenceQuestion;
    // Where the right port or address is found after such a silence: in didfw, and in the window.
    std::string_view commandLineFinder;
    std::string_view windowFinder;
    // The help of the option: what it names and how it is written. several: the option may be given more
    // than once (an update of several devices).
    std::string (*optionHelp)(bool several);
    // The target of a text as the option or a targets file writes it, on defaultPort when the kind has
    // ports and the text names none. Throws CTargetError naming what is wrong.
    CDeviceTarget (*target)(std::string_view text, std::string_view defaultPort);
    // One text for one device however its address was written (a serial port under each of its names), so
    // that a device named twice is found.
    std::string (*identity)(const std::string& address);
    // For an address that names nothing on this computer, a line that says where the right names are (it
    // begins with its line break); empty otherwise.
    std::string (*absentHint)(const std::string& address);
    // Opens a link to the target's address. Throws CException with the text the user sees; errors that
    // are not the link's own (a port text that is no number) pass through as their own types.
    std::unique_ptr<ILink> (*open)(const std::string& address);
};

// Every kind, in the order in which help texts list them.
std::span<const SLinkKind> LinkKinds();

// The kind of that name, or nullptr when there is none.
const SLinkKind* FindLinkKind(std::string_view name);

// The kind whose option and targets-file word this is, or nullptr when there is none.
const SLinkKind* FindLinkKindByWord(std::string_view word);

// The help of the option with this word (see SLinkKind::optionHelp); empty when no kind has the word.
std::string OptionHelp(std::string_view word, bool several);

// Every kind as format makes it, joined by separator: "\"ip A.B.C.D[:PORT]\" or \"serial PORT\"".
std::string JoinLinkKinds(std::string (*format)(const SLinkKind& kind), std::string_view separator = " or ");
