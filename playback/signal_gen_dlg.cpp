/*
 * Builds the window that edits a set of signal generator values, and reads and writes those values
 * in a profile section. Loading and saving the integers both walk one table of keys and atomic
 * members. In the dialog each control is first set from the settings and only then connected, so
 * opening it changes nothing. From then on a user change goes straight into the settings object
 * and raises g_bSignalGenModified, which loading, saving and opening the dialog clear. Playback is
 * not run here: the buttons post messages to the main window.
 */
#include "playback/signal_gen_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "platform/registry.h"
#include "platform/strings.h"

namespace {

// Ties a profile key to the settings member it fills. The pointer to member lets one loop serve
// any SignalGenSettings object, be it the live one or a freshly built one.
struct IntRow {
    const char* key;
    std::atomic<int32_t> SignalGenSettings::*member;
};

// An integer setting has to be listed here to be loaded and saved. Renaming a key makes the value
// stored under the old one go unread, so the default comes back.
constexpr IntRow kIntRows[] = {
    {"SGNoise", &SignalGenSettings::SGNoise},
    {"SGTone1", &SignalGenSettings::SGTone1},
    {"SGTone2", &SignalGenSettings::SGTone2},
    {"SGDTMF", &SignalGenSettings::SGDTMF},
    {"SGCallerID", &SignalGenSettings::SGCallerID},
    {"SGSampleRate", &SignalGenSettings::SGSampleRate},
    {"SGBits", &SignalGenSettings::SGBits},
    {"SGMainGainDB", &SignalGenSettings::SGMainGainDB},
    {"SGNoiseType", &SignalGenSettings::SGNoiseType},
    {"SGNoiseDB", &SignalGenSettings::SGNoiseDB},
    {"SGTone1Fr", &SignalGenSettings::SGTone1Fr},
    {"SGTone1DB", &SignalGenSettings::SGTone1DB},
    {"SGTone2Fr", &SignalGenSettings::SGTone2Fr},
    {"SGTone2DB", &SignalGenSettings::SGTone2DB},
    {"SGDTMFDB", &SignalGenSettings::SGDTMFDB},
    {"SGCallerIDDB", &SignalGenSettings::SGCallerIDDB},
};

// Takes the default from a newly constructed SignalGenSettings, so the numbers stand only in that
// type's initialisers. The keys are compared by content through string_view, not by pointer. A key
// missing from the table gives 0.
int defaultOf(const char* key) {
    const SignalGenSettings fresh;
    for (const IntRow& r : kIntRows)
        if (std::string_view(r.key) == key) return (fresh.*r.member).load();
    return 0;
}

// Small pictures of our own for the transport buttons.
QIcon transportIcon(bool play) {
    QPixmap pm(16, 16);
    // A new QPixmap has undefined contents, so it has to be cleared before the shape is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (play) {
        p.setBrush(QColor(0, 128, 0));
        const QPointF tri[] = {{4, 2}, {13, 8}, {4, 14}};
        p.drawPolygon(tri, 3);
    } else {
        p.setBrush(QColor(64, 64, 64));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
    }
    return QIcon(pm);
}

}  // namespace

// Overwrites all table members and both strings, using the default where the section has no value.
// The integers are stored as read, without a range check; the dialog has to cope with odd
// positions. The flag is cleared last because the settings now match the profile.
void LoadSignalGenSettings(SignalGenSettings& s, std::string_view section) {
    for (const IntRow& r : kIntRows) {
        int def = defaultOf(r.key);
        // The frequency defaults come from the law, as the slider would place them.
        if (r.member == &SignalGenSettings::SGTone1Fr) def = SignalGenPosFromFreq(1000);
        // The tone frequency members hold slider positions, not hertz, so 5000 Hz must be turned
        // into a position before it can serve as a default.
        if (r.member == &SignalGenSettings::SGTone2Fr) def = SignalGenPosFromFreq(5000);
        (s.*r.member) = talvo::GetProfileInt(section, r.key, def);
    }
    s.SGDTMFStr = talvo::GetProfileString(section, "SGDTMFStr", "55501239876");
    s.SGCallerStr = talvo::GetProfileString(section, "SGCallerStr", "55501239876");
    g_bSignalGenModified = 0;
}

// Writes the raw positions and indexes, the same form the loader expects, then marks the settings
// as unmodified.
void SaveSignalGenSettings(const SignalGenSettings& s, std::string_view section) {
    for (const IntRow& r : kIntRows) talvo::WriteProfileInt(section, r.key, (s.*r.member).load());
    talvo::WriteProfileString(section, "SGDTMFStr", s.SGDTMFStr);
    talvo::WriteProfileString(section, "SGCallerStr", s.SGCallerStr);
    g_bSignalGenModified = 0;
}

// The dialog keeps a reference to the settings, so that object must outlive it. The message target
// is moved into m_mainWindow; the body must use the member, not the emptied parameter.
CSignalGenDlg::CSignalGenDlg(SignalGenSettings& settings, talvo::MessageTarget mainWindow,
                             QWidget* parent)
    : QDialog(parent), m_settings(settings), m_mainWindow(std::move(mainWindow)) {
    g_bSignalGenModified = 0;
    setWindowTitle(tr("Signal Generation"));
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);

    auto check = [&](const QString& text, std::atomic<int32_t>& setting) {
        auto* box = new QCheckBox(text, this);
        box->setChecked(setting != 0);
        // Connected after setChecked, otherwise showing a stored 1 would count as a user change.
        // Capturing the setting by reference is sound because it names a member of the settings
        // object, not a local of the constructor.
        connect(box, &QCheckBox::toggled, this, [this, &setting](bool on) {
            setting = on ? 1 : 0;
            changed();
        });
        return box;
    };
    // Filled in by the addSlider calls below, which therefore have to come before the boxes are
    // placed in the grid.
    QLineEdit *noiseBox, *t1fBox, *t1dBox, *t2fBox, *t2dBox, *mainBox;

    // Row 0: noise.
    m_noise = check(tr("Noise"), m_settings.SGNoise);
    m_white = new QRadioButton(tr("White"), this);
    m_pink = new QRadioButton(tr("Pink"), this);
    auto* colour = new QButtonGroup(this);
    // The button ids are the stored noise type itself: 0 for white, 1 for pink.
    colour->addButton(m_white, 0);
    colour->addButton(m_pink, 1);
    (m_settings.SGNoiseType == 1 ? m_pink : m_white)->setChecked(true);
    // idClicked comes from user clicks only. A stored type other than 1 shows as White but stays
    // as it is until a button is clicked.
    connect(colour, &QButtonGroup::idClicked, this, [this](int id) {
        m_settings.SGNoiseType = id;
        changed();
    });
    auto* colours = new QHBoxLayout;
    colours->addWidget(m_white);
    colours->addWidget(m_pink);
    grid->addWidget(m_noise, 0, 0);
    grid->addLayout(colours, 0, 1, 1, 2);

    // Total first, as the levels are set up in that order.
    m_mainDb = addSlider(0, 120, m_settings.SGMainGainDB, false, &mainBox);
    m_noiseDb = addSlider(0, 120, m_settings.SGNoiseDB, false, &noiseBox);
    m_tone1Db = addSlider(0, 120, m_settings.SGTone1DB, false, &t1dBox);
    m_tone2Db = addSlider(0, 120, m_settings.SGTone2DB, false, &t2dBox);
    m_tone1Fr = addSlider(1, 100, m_settings.SGTone1Fr, true, &t1fBox);
    m_tone2Fr = addSlider(1, 100, m_settings.SGTone2Fr, true, &t2fBox);

    grid->addWidget(new QLabel(tr("Mix:"), this), 0, 3);
    grid->addWidget(m_noiseDb, 0, 4);
    grid->addWidget(noiseBox, 0, 5);

    // Rows 1 and 2: the tones.
    m_tone1 = check(tr("Tone 1"), m_settings.SGTone1);
    m_tone2 = check(tr("Tone 2"), m_settings.SGTone2);
    const struct {
        QCheckBox* box;
        QSlider *fr, *db;
        QLineEdit *frBox, *dbBox;
    } tones[] = {{m_tone1, m_tone1Fr, m_tone1Db, t1fBox, t1dBox},
                 {m_tone2, m_tone2Fr, m_tone2Db, t2fBox, t2dBox}};
    int row = 1;
    for (const auto& t : tones) {
        grid->addWidget(t.box, row, 0);
        grid->addWidget(t.fr, row, 1);
        grid->addWidget(t.frBox, row, 2);
        grid->addWidget(new QLabel(tr("Mix:"), this), row, 3);
        grid->addWidget(t.db, row, 4);
        grid->addWidget(t.dbBox, row, 5);
        ++row;
    }

    // Row 3: converter and total.
    m_rate = new QComboBox(this);
    // The list index is what gets stored, so the entries must keep the order of
    // SignalGenRateFromIndex, 0 to 6.
    for (int i = 0; i < 7; ++i)
        m_rate->addItem(tr("%1 samples/sec").arg(SignalGenRateFromIndex(i)));
    m_rate->setCurrentIndex(m_settings.SGSampleRate);
    m_rate->setMinimumContentsLength(18);
    // activated is sent for a user's choice, not for setCurrentIndex, so code that sets the list
    // does not alter the setting.
    connect(m_rate, &QComboBox::activated, this, [this](int i) {
        m_settings.SGSampleRate = i;
        changed();
    });
    m_bits = new QComboBox(this);
    // Here too the position is the stored value, from 0 for 8 bit to 5 for 32 float; a new entry
    // in the middle would change the meaning of saved settings.
    m_bits->addItems({tr("8 bit"), tr("16 bit"), tr("18 bit"), tr("20 bit"), tr("24 bit"),
                      tr("32 float")});
    m_bits->setCurrentIndex(m_settings.SGBits);
    connect(m_bits, &QComboBox::activated, this, [this](int i) {
        m_settings.SGBits = i;
        changed();
    });
    auto* adc = new QHBoxLayout;
    adc->addWidget(new QLabel(tr("ADC:"), this));
    adc->addWidget(m_rate);
    adc->addWidget(m_bits);
    grid->addLayout(adc, 3, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Total:"), this), 3, 3);
    grid->addWidget(m_mainDb, 3, 4);
    grid->addWidget(mainBox, 3, 5);

    // Row 4: the buttons.
    m_play = new QPushButton(transportIcon(true), tr("Play"), this);
    m_stop = new QPushButton(transportIcon(false), tr("Stop"), this);
    m_configure = new QPushButton(tr("Configure.."), this);
    m_configure->setEnabled(false);
    auto* close = new QPushButton(tr("Close"), this);
    close->setDefault(true);
    // One message serves both buttons: parameter 0 starts, 1 stops. It is posted, so the click
    // handler does not wait for the playback to react.
    connect(m_play, &QPushButton::clicked, this, [this] { m_mainWindow.post(WM_SIGNALGEN_PLAY, 0); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_mainWindow.post(WM_SIGNALGEN_PLAY, 1); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_play);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    buttons->addWidget(m_configure);
    buttons->addWidget(close);
    grid->addLayout(buttons, 4, 0, 1, 6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
}

// Creates a slider and its read-only value box, both owned by the dialog, and leaves placing them
// to the caller. The range is set before the value, so QSlider clamps a stored position: 130 on a
// 0 to 120 slider stands at 120, while the setting keeps 130 until the slider is moved.
QSlider* CSignalGenDlg::addSlider(int lo, int hi, std::atomic<int32_t>& setting, bool frequency,
                                  QLineEdit** box) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(lo, hi);
    slider->setMinimumWidth(120);
    auto* value = new QLineEdit(this);
    value->setReadOnly(true);
    value->setFocusPolicy(Qt::NoFocus);
    value->setAlignment(Qt::AlignRight);
    value->setFixedWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("20000 Hz")) + 14);
    value->setObjectName(QStringLiteral("value"));
    // Links the slider to its box so that ValueText can find it later; stored as QObject* and cast
    // back there.
    slider->setProperty("valueBox", QVariant::fromValue<QObject*>(value));
    const int pos = setting.load();
    slider->setValue(pos);
    // A stored position outside the range is shown by the law (0 or 101 reads as 10 Hz).
    showValue(value, pos, frequency);
    connect(slider, &QSlider::valueChanged, this, [this, &setting, value, frequency](int p) {
        setting = p;
        showValue(value, p, frequency);
        changed();
    });
    *box = value;
    return slider;
}

// Turns a position into hertz or decibels for display. The level format always prints a sign, so 3
// reads "+3 dB" and zero "+0 dB".
void CSignalGenDlg::showValue(QLineEdit* box, int pos, bool frequency) {
    // A value box's text is ours, not a label's: it is put in the interface language here.
    box->setText(talvo::translated(frequency
                                       ? QString::asprintf("%d Hz", SignalGenFreqFromPos(pos))
                                       : QString::asprintf("%+d dB", SignalGenLevelDb(pos))));
}

// Gives an empty string for a slider that addSlider did not make, as it has no valueBox property.
// The slider pointer itself must not be null.
QString CSignalGenDlg::ValueText(QSlider* slider) const {
    auto* box = qobject_cast<QLineEdit*>(slider->property("valueBox").value<QObject*>());
    return box ? box->text() : QString();
}
