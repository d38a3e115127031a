/*
 * Decides whether a load may put older firmware on the device and words the finding and the
 * question, counting a missing version on either side as a possible downgrade.
 */
#include "update/downgrade_check.h"

#include "common/printable_text.h"
#include "common/update_messages.h"

bool CDowngradeCheck::PossibleDowngrade() const {
    // The emptiness tests come first, so the dereferences run only with both versions present.
    return !embedded || !device || IsFirmwareDowngrade(*embedded, *device);
}

// Makes no comparison itself: two known versions get the downgrade title whatever they are, so it
// fits only after PossibleDowngrade returned true.
std::string CDowngradeCheck::Text() const {
    using namespace UpdateMessages;
    std::string text(kDowngradeTitle);
    if (embedded && device) {
        return text + " The device runs " + FirmwareVersionText(*device) + ", the embedded firmware is " +
               FirmwareVersionText(*embedded) + ".";
    }
    if (!device) {
        text += " " + std::string(kVersionUnreadable);
    }
    if (!embedded) {
        // The text comes from the executable file, which may be anyone's.
        text += embeddedText ? " The embedded firmware's version text \"" + PrintableText(*embeddedText) +
                                   "\" is not a version (three numbers from 0 to 255, such as 3.4.0)"
                             : " The embedded firmware carries no version text";
        text += device ? ", so it may be older than the device's " + FirmwareVersionText(*device) + "."
                       : ", so it may be older than the firmware the device runs.";
    } else {
        text += " The embedded firmware " + FirmwareVersionText(*embedded) +
                " may be older than the one it runs.";
    }
    return text;
}

std::string_view CDowngradeCheck::Question() const {
    using namespace UpdateMessages;
    // Tested first, so this question wins when both versions are missing.
    if (!embedded) {
        return kUnknownEmbeddedVersionQuestion;
    }
    return device ? kDowngradeQuestion : kUnknownVersionQuestion;
}
