#pragma once

// Services every part of talvoView uses to talk to the user and to the trace window: the error
// box, beeps, trace functions, the error dialog, the socket error report, and the registry form
// of the settings access password.

#include <QString>

#include <cstdarg>
#include <string>

// "ERROR : " and the formatted text (cut at 1023 characters), with the error beep and a stop box.
void ErrorMessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text ErrorMessageBox shows (tests and callers that compose first).
std::string FormatErrorBoxText(const char* format, va_list args);

// Trace lines go to the main window's trace as finished text; without a main window they are
// dropped. Levels: 0 plain, 1 green, 2 blue, 3 red.
void TraceLevelMessage(int level, const QString& text);
void TraceMessage(const QString& text);
void TraceLevelFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The modal error dialog; returns -1 whatever the user did.
int ErrorDialog(const QString& text);
int ErrorDialogRes(uint32_t stringId);
int ErrorDialogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Traces "ER<code>:<short text>" in red and shows the socket error dialog; returns -1.
int SocketErrorCode(int code, const char* context);
// The dialog text of SocketErrorCode.
QString SocketErrorText(int code, const char* context);

// The access password's registry form: an Argon2id verifier ("$argon2id$..."), salted anew on
// every call; "" when it cannot be made.
std::string MakeAccessPasswordVerifier(const std::string& password);
bool IsAccessPasswordVerifier(const std::string& stored);
// A verifier is checked by hashing; a value in the older hexadecimal form is decoded and
// compared; an empty stored value accepts nothing.
bool CheckAccessPassword(const std::string& password, const std::string& stored);
// The older form: two hexadecimal figures of (NOT c) AND 0xFF per character.
void DecodeAccessPassword(std::string& text);

// Installs the application's error-report hook for library code (GUI thread).
void InstallErrorReportHook();
