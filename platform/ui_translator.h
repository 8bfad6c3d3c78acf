#pragma once

// Puts the language bundle's texts (platform/strings.h) into the program's windows centrally:
// window titles, labels, buttons, group boxes, tabs, combo items, menus and tool bars, tooltips,
// headers and list items, as each widget is polished, shown or changed. Texts written in code
// therefore need nothing but their entry in the bundle. Without a bundle nothing is installed.

#include <QString>

class QWidget;

namespace talvo {

// A widget with this property set to true keeps its texts and those below it as they are (texts a
// unit describes itself, in its own language).
inline constexpr const char* kKeepTextsProperty = "talvoKeepTexts";
// An action whose text the translator replaced keeps its English text in this property.
inline constexpr const char* kEnglishTextProperty = "talvoEnglishText";

// Installs the translator on the application once a bundle is in use; true when it is active.
// A bundle that names its language also brings Qt's own translations for it (file dialogs,
// message-box buttons) and makes it the default locale, so dates read in that language.
bool installUiTranslator();
// The language of the bundle in use as a locale name ("ru", its "locale" entry); empty when no
// bundle is in use or it names none.
QString languageBundleLocale();
// Translates one widget and everything below it now (windows built before the installation).
void translateWidgetTree(QWidget* root);

}  // namespace talvo
