#include "app/qt/display_check.h"

#include "app/logic/exit_status.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kUseDidfw = "; from a terminal, use didfw instead (didfw --help).\n";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// True when every platform that QT_QPA_PLATFORM names (or Qt's default, none named) needs a display
// server: xcb or wayland, with or without options.
bool PlatformNeedsADisplayServer() {
    const QString platforms = QString::fromStdString(Environment("QT_QPA_PLATFORM"));
    if (platforms.trimmed().isEmpty()) {
        return true;
    }
    for (const QString& platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name != QStringLiteral("xcb") && !name.startsWith(QStringLiteral("wayland"))) {
            return false;
        }
    }
    return true;
}

void HandleWhileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa")) {
            return;
        }
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        return;
    }
    const std::string display = Environment("DISPLAY");
    const std::string shown = display.empty() ? Environment("WAYLAND_DISPLAY") : display;
    const std::string line = "didfwupdate: cannot open the display \"" + shown + "\" to show the window on" +
                             std::string(kUseDidfw);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Qt would abort after this handler; the program ends here with its documented status instead.
    std::_Exit(ExitUnexpectedError);
}

} // namespace

std::optional<std::string> MissingDisplayNotice(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Qt's own option chooses another platform; let Qt judge it.
        if (argument == "-platform" || argument == "--platform") {
            return std::nullopt;
        }
    }
    if (!PlatformNeedsADisplayServer() || !Environment("DISPLAY").empty() ||
        !Environment("WAYLAND_DISPLAY").empty()) {
        return std::nullopt;
    }
    return "didfwupdate: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" +
           std::string(kUseDidfw);
}

CDisplayOpenGuard::CDisplayOpenGuard() : previous_(qInstallMessageHandler(HandleWhileOpeningTheDisplay)) {}

CDisplayOpenGuard::~CDisplayOpenGuard() {
    qInstallMessageHandler(previous_);
}
