#include "app/qt/form_main.h"

#include "app/logic/switches.h"
#include "app/qt/exception_report.h"
#include "app/qt/form_ui.h"

TFormMain::TFormMain(IUserPrompts& prompts, const CSwitches& switches) : prompts_(prompts) {
    FormCreate(switches);
}

TFormMain::~TFormMain() = default;

void TFormMain::FormCreate(const CSwitches& switches) {
    formUI_ = std::make_unique<TFormUI>(prompts_);
    // Message boxes stand over the window from the start-up's first one on, once it is shown.
    prompts_.SetOwner(formUI_.get());
    // A failure here (the port list, say) is reported and the window stays open for the user.
    RunReportingExceptions(prompts_, [this, &switches] { formUI_->ProcessStartup(switches); });
}
