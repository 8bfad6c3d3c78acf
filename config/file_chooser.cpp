/*
 * Runs a modal Qt file dialog set up from the constructor's values and keeps the chosen path. Run
 * builds a new dialog at each call and clears the last path first, so GetPath is empty after a
 * cancel.
 */
#include "config/file_chooser.h"

#include <QFileDialog>
#include <QStringList>

namespace talvo::config {

CFileChooser::CFileChooser(bool open, const QString& defaultExtension, const QString& initialName,
                           unsigned flags, std::vector<std::pair<QString, QString>> filter,
                           QWidget* owner)
    : m_open(open),
      m_defaultExtension(defaultExtension),
      m_initialName(initialName),
      m_flags(flags),
      m_filter(std::move(filter)),
      m_owner(owner) {}

QString CFileChooser::QtFilter(const std::vector<std::pair<QString, QString>>& filter) {
    QStringList parts;
    for (const auto& [description, pattern] : filter) {
        QString patterns = pattern;
        // Qt wants spaces between the patterns in the parentheses: "*.tvf;*.txt" becomes "*.tvf
        // *.txt".
        patterns.replace(u';', u' ');
        parts << QStringLiteral("%1 (%2)").arg(description, patterns.trimmed());
    }
    return parts.join(QStringLiteral(";;"));
}

int CFileChooser::Run() {
    m_path.clear();
    QFileDialog dialog(m_owner, m_title, QString(), QtFilter(m_filter));
    dialog.setObjectName(QStringLiteral("fileChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is the negation of the flag: with OFN_OVERWRITEPROMPT set, Qt's own overwrite
    // question stays on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    if (!m_defaultExtension.isEmpty()) dialog.setDefaultSuffix(m_defaultExtension);
    if (!m_initialName.isEmpty()) dialog.selectFile(m_initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    m_path = dialog.selectedFiles().first();
    return IDOK;
}

}  // namespace talvo::config
