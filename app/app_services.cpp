/*
 * Composes messages for the user, sends them to the trace window or an error box, and makes and
 * checks the stored form of the access password. The printf-style functions first build a bounded
 * string and then pass the finished text on: traces end in TraceLevelMessage, errors in
 * ErrorDialog or the application's message box. A socket error goes both ways, traced first
 * because the dialog then holds the caller until it is closed. Password checks accept two stored
 * forms, told apart by their prefix alone.
 */
#include "app/app_services.h"

#include <sodium.h>

#include <QApplication>

#include <cstdio>
#include <vector>

#include "app/error_report_hook.h"
#include "app/vornex_app.h"
#include "controls/common_dialogs.h"
#include "mainwnd/main_frame.h"
#include "platform/strings.h"
#include "platform/text_format.h"
#include "platform/wave.h"

namespace {

constexpr size_t kBoxBuffer = 1024;  // composed texts are cut at 1023 characters

std::string vformat(const char* format, va_list args) {
    return talvo::FormatTextV(kBoxBuffer - 1, format, args);
}

}  // namespace

std::string FormatErrorBoxText(const char* format, va_list args) {
    // The limit is applied twice, because vformat bounds only the formatted part. A prefix of 8
    // bytes before 1023 formatted bytes makes 1031, so the last 8 are dropped here.
    std::string text = talvo::loadString(1036).toStdString() + vformat(format, args);
    if (text.size() > kBoxBuffer - 1) text.resize(kBoxBuffer - 1);
    return text;
}

void ErrorMessageBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatErrorBoxText(format, args);
    va_end(args);
    talvo::BeepError();
    theApp.DoMessageBox(QString::fromStdString(text), MB_OK | MB_ICONSTOP);
}

void TraceLevelMessage(int level, const QString& text) {
    if (CMainFrame* frame = theApp.GetMainFrame()) frame->TraceLog(level, text);
}

void TraceMessage(const QString& text) {
    TraceLevelMessage(0, text);
}

void TraceLevelFormat(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    TraceLevelMessage(level, QString::fromStdString(text));
}

void TraceFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    TraceLevelMessage(0, QString::fromStdString(text));
}

int ErrorDialog(const QString& text) {
    talvo::BeepError();
    // Without a screen (or under a test's box hook) the text goes the message-box way, which
    // also reaches standard error.
    if (theApp.HasMessageBoxHook() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theApp.DoMessageBox(text, MB_OK | MB_ICONSTOP);
        return -1;
    }
    // The active window comes first so that the dialog opens over whatever the user is working in.
    // The main frame stands in only while it is visible; otherwise the dialog has no parent.
    QWidget* parent = QApplication::activeWindow();
    if (!parent) {
        CMainFrame* frame = theApp.GetMainFrame();
        if (frame && frame->isVisible()) parent = frame;
    }
    CDialogError dialog(text, theApp.GetAppTitle(), parent);
    dialog.DoModal();
    return -1;
}

int ErrorDialogRes(uint32_t stringId) {
    return ErrorDialog(talvo::loadString(stringId));
}

int ErrorDialogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    return ErrorDialog(QString::fromStdString(text));
}

namespace {

QString socketErrorString(int code) {
    // Code 0 gives no text at all. Other codes double as string resource numbers, and one without
    // a string falls back to the general text 15000.
    if (code == 0) return {};
    const QString text = talvo::loadString(uint32_t(code));
    return text.isEmpty() ? talvo::loadString(15000) : text;
}

}  // namespace

QString SocketErrorText(int code, const char* context) {
    return QStringLiteral("Microsoft Socket Error\r\n%1 - ER%2\r\n%3\r\n")
        .arg(QString::fromUtf8(context ? context : ""))
        .arg(code)
        .arg(socketErrorString(code));
}

int SocketErrorCode(int code, const char* context) {
    const QString text = socketErrorString(code);
    // The trace gets only what follows the first colon: "ABC:refused" is traced as "refused".
    // Without a colon the whole text is used.
    const int colon = text.indexOf(':');
    const QString shortText = colon < 0 ? text : text.mid(colon + 1);
    TraceLevelFormat(3, "ER%d:%s", code, shortText.toUtf8().constData());
    return ErrorDialog(SocketErrorText(code, context));
}

std::string MakeAccessPasswordVerifier(const std::string& password) {
    // sodium_init returns 1 when the library is already set up, so calling it each time is fine;
    // only a negative result is a failure.
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool IsAccessPasswordVerifier(const std::string& stored) {
    return stored.rfind("$argon2id$", 0) == 0;
}

bool CheckAccessPassword(const std::string& password, const std::string& stored) {
    if (stored.empty()) return false;
    if (IsAccessPasswordVerifier(stored))
        return sodium_init() >= 0 &&
               crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    // Decoding works in place, so it gets a copy. Text that decodes to nothing is refused below;
    // otherwise it would match an empty password.
    std::string old = stored;
    DecodeAccessPassword(old);
    return !old.empty() && old == password;
}

void DecodeAccessPassword(std::string& text) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Works on pairs, so a single figure left at the end is ignored, and the first pair that is
    // not hexadecimal ends the text. Example: "BE" is 190, its complement in 8 bits is 65, the
    // letter "A".
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(char(~(hi * 16 + lo) & 0xFF));
    }
    text = out;
}

void InstallErrorReportHook() {
    talvo::setErrorReportHook([](const std::string& text) {
        theApp.DoMessageBox(QString::fromStdString(text), MB_OK | MB_ICONSTOP);
    });
}
