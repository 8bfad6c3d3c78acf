/*
 * Builds the call log's find dialog and moves search settings in and out of its controls.
 * SetState() loads a CallLogFindState into the widgets, and State() collects a new one from them,
 * so the widgets themselves hold the settings while the dialog lives. Pressing Find Next only
 * emits findNext(); no search runs here. Cancel and loss of activation both end in reject(), after
 * which the dialog deletes itself.
 */
#include "mainwnd/my_find_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

CMyFindDlg::CMyFindDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(tr("Find"));
    setObjectName(QStringLiteral("dialog1540"));
    auto* label = new QLabel(tr("Fi&nd what:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edit1152"));
    // The buddy link makes the label's Alt+N shortcut move the focus to the edit field.
    label->setBuddy(m_text);
    m_wrap = new QCheckBox(tr("Wrap around search"), this);
    m_matchCase = new QCheckBox(tr("Match &case"), this);
    m_regex = new QCheckBox(tr("Regular expression"), this);
    m_wholeWord = new QCheckBox(tr("Match &whole word"), this);
    m_wholeWord->hide();  // remembered, not offered
    auto* fields = new QGroupBox(tr("Fields"), this);
    m_incoming = new QCheckBox(tr("Incoming"), fields);
    m_outgoing = new QCheckBox(tr("Outgoing"), fields);
    m_notes = new QCheckBox(tr("Notes"), fields);
    auto* fieldsLayout = new QVBoxLayout(fields);
    for (QWidget* w : {static_cast<QWidget*>(m_incoming), static_cast<QWidget*>(m_outgoing),
                       static_cast<QWidget*>(m_notes)})
        fieldsLayout->addWidget(w);
    auto* direction = new QGroupBox(tr("Direction"), this);
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    m_up = new QRadioButton(tr("&Up"), direction);
    m_down = new QRadioButton(tr("&Down"), direction);
    auto* directionLayout = new QVBoxLayout(direction);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* next = buttons->addButton(tr("&Find Next"), QDialogButtonBox::AcceptRole);
    // As the default button, it is also triggered by Enter in the text field.
    next->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Find Next keeps the dialog open; a hit closes it (the grid decides).
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { emit findNext(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* what = new QHBoxLayout;
    what->addWidget(label);
    what->addWidget(m_text, 1);
    auto* options = new QVBoxLayout;
    options->addWidget(m_wrap);
    options->addWidget(m_matchCase);
    options->addWidget(m_regex);
    options->addStretch(1);
    auto* groups = new QHBoxLayout;
    groups->addLayout(options);
    groups->addWidget(fields);
    groups->addWidget(direction);
    auto* left = new QVBoxLayout;
    left->addLayout(what);
    left->addLayout(groups);
    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addWidget(buttons);
    // Any close destroys the object, so State() must be read before that and a plain pointer kept
    // elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
}

void CMyFindDlg::SetState(const CallLogFindState& s) {
    m_text->setText(s.text);
    // With the old text selected, typing replaces it at once.
    m_text->selectAll();
    m_wrap->setChecked(s.wrap);
    m_matchCase->setChecked(s.matchCase);
    m_regex->setChecked(s.regex);
    m_wholeWord->setChecked(s.wholeWord);
    m_incoming->setChecked(s.incoming);
    m_outgoing->setChecked(s.outgoing);
    m_notes->setChecked(s.notes);
    (s.down ? m_down : m_up)->setChecked(true);
}

CallLogFindState CMyFindDlg::State() const {
    CallLogFindState s;
    s.text = m_text->text();
    s.wrap = m_wrap->isChecked();
    s.matchCase = m_matchCase->isChecked();
    s.regex = m_regex->isChecked();
    s.wholeWord = m_wholeWord->isChecked();
    s.incoming = m_incoming->isChecked();
    s.outgoing = m_outgoing->isChecked();
    s.notes = m_notes->isChecked();
    // Reading one button is enough because the pair is exclusive; until SetState() or the user
    // checks one, this gives false, meaning up.
    s.down = m_down->isChecked();
    return s;
}

// The close is queued with a zero timer because reject() deletes the dialog, which must not happen
// while it is still handling this event. Passing this as the timer's context drops the call if the
// dialog is gone by then.
void CMyFindDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A click elsewhere closes it: the operator never sees two find windows.
    if (event->type() == QEvent::ActivationChange && m_closeOnDeactivate && isVisible() &&
        !isActiveWindow())
        QTimer::singleShot(0, this, &QDialog::reject);
}
