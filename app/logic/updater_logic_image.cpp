// The whole-image check of the update run, with its question for a damaged image.

#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"
#include "loader/image_error.h"
#include "loader/image_plan.h"
#include "packaging/image_file_problem.h"

#include <istream>
#include <string>
#include <string_view>

namespace {

// The window decrypts a file by a switch of its own, with the file's name right after it.
constexpr std::string_view kWindowDecryptCommand = "didfwupdate /Decrypt:";

} // namespace

bool CUpdaterLogic::ReadFirmwarePlan(std::istream& image, CImagePlan& plan) {
    const std::string name =
        view_.UseBuiltinChecked() ? std::string("The firmware included with this updater") : fileName_;
    try {
        plan = ReadImagePlan(image);
        return true;
    } catch (const CChecksumError& error) {
        const std::string problem =
            name + ":\n" + error.Message() +
            "\n\nThe device's loader does not check records: it would write the damaged ones as they stand, "
            "and the device might not work afterwards.";
        // Without warnings or with nobody to answer, a damaged file is not loaded on an Enter.
        if (!showWarnings || quitWhenDone) {
            ShowMessage(problem + "\n\nThe image was not loaded.");
            return false;
        }
        if (!view_.AskYesNoDefaultNo(EPromptKind::Warning, problem + "\n\nLoad the damaged image anyway?",
                                     {})) {
            return false;
        }
    } catch (const CException& error) {
        // A file that is no image is said what it is instead: an encrypted one, with the switch that
        // decrypts it, or a file of another kind.
        ShowMessage(name + ":\n" + error.Message() +
                    (view_.UseBuiltinChecked() ? std::string()
                                               : ForeignImageNote(fileName_, image, kWindowDecryptCommand)));
        return false;
    }
    // The user knows the file: its damaged records go as they stand, every other check still holds.
    image.clear();
    image.seekg(0);
    try {
        plan = ReadImagePlan(image, {.ignoreChecksums = true});
    } catch (const CException& error) {
        ShowMessage(name + ":\n" + error.Message());
        return false;
    }
    return true;
}
