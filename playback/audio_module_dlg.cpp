/*
 * Builds the six panels of DSP controls over the one DspSettings that the host supplies. Each
 * constructor fills its widgets from the stored values before it connects their handlers, lays
 * them out and ends in finish, which needs the complete layout to size the panel. A user's change
 * then runs through a handler, mostly one made by addSwitch or bindSlider, that stores the value
 * and, where needed, tells the host. Equaliser presets and the compressor's defaults move sliders
 * from code and call onScroll themselves, so they take the same path as a drag.
 */
#include "playback/audio_module_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "controls/static_text.h"
#include "dsp/audio_compress.h"
#include "dsp/dsp_settings.h"
#include "playback/tune_host.h"

namespace {

constexpr int kCaptionRoom = 22;  // the shaded caption bar above the controls
constexpr int kPanelWidth = 570;  // every panel as wide as the widest, so the stack is even

// The panels' labels; the equaliser's small ones under and beside its sliders.
CStaticText* label(const QString& text, QWidget* parent) {
    return new CStaticText(text, parent);
}

CStaticText* smallLabel(const QString& text, QWidget* parent,
                               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new CStaticTextSF(text, parent);
    l->SetAlignment(alignment);
    return l;
}

// The widest text the readout will show fixes its minimum width, so neighbours do not shift as the
// value changes. The font has to be set before the width is measured.
CStaticButtonST* readout(QWidget* parent, const QString& widest) {
    auto* r = new CStaticButtonST(QString(), parent);
    r->setFont(parent->font());  // readable, as the labels beside it
    r->setAlignment(Qt::AlignCenter);
    r->setMinimumWidth(r->fontMetrics().horizontalAdvance(widest) + 10);
    return r;
}

talvo::CSliderST* slider(QWidget* parent, int lo, int hi, int pos, const QString& tip) {
    auto* s = new talvo::CSliderST(parent);
    // The range comes before the value because Qt clamps a value to the range in force: a stored
    // 100 would be cut to 99 by the default range of 0 to 99. A stored value outside lo..hi is
    // shown at the nearest end, and the setting itself is not rewritten.
    s->setRange(lo, hi);
    s->setValue(pos);
    s->UseParentBackground();
    s->SetTooltipText(tip);
    s->setMinimumWidth(140);
    s->setFixedHeight(22);
    return s;
}

}  // namespace

// ---- The common base.

CAudioModuleDlg::CAudioModuleDlg(ITuneHost& host, int templateId, const QString& caption,
                                 QWidget* parent)
    : CShadeDialog(parent), m_host(host), m_dsp(host.Dsp()), m_templateId(templateId) {
    // The host and its settings are held by reference and used by handlers long after
    // construction, so both must outlive the panel.
    SetCaptionText(caption);
    ShowCaption();
    setObjectName(caption);
}

// Does nothing when no switch was registered or the registered one has been destroyed, as the
// QPointer is then null. Only the widget's enabled state changes here and in DisableModule; the
// check and the stored setting stay, so a module comes back from bypass as it was.
void CAudioModuleDlg::EnableModule() {
    if (m_enable && !m_enable->isEnabled()) m_enable->setEnabled(true);
}

void CAudioModuleDlg::DisableModule() {
    if (m_enable && m_enable->isEnabled()) m_enable->setEnabled(false);
}

QCheckBox* CAudioModuleDlg::addSwitch(const QString& text, std::function<int()> get,
                                      std::function<void(int)> set, const QString& tip) {
    auto* box = new QCheckBox(text, this);
    // The check is set before the connection is made, so building a panel neither stores the
    // setting again nor calls UpdateDspActive.
    box->setChecked(get() != 0);
    if (!tip.isEmpty()) box->setToolTip(tip);
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
        set(on ? 1 : 0);
        // Called after the setter, so that the host finds the new value in the settings.
        m_host.UpdateDspActive();
    });
    return box;
}

QCheckBox* CAudioModuleDlg::addEnable(std::function<int()> get, std::function<void(int)> set) {
    QCheckBox* box = addSwitch(tr("Enable"), std::move(get), std::move(set), tr("On/Off"));
    SetEnableControl(box);
    return box;
}

// Installs the slider's single onScroll handler, so a second call on the same slider replaces the
// first. The raw slider pointer in the lambda is sound because the slider itself owns the lambda.
// apply is not called here: a readout that depends on it needs its first text from the
// constructor.
void CAudioModuleDlg::bindSlider(talvo::CTSlider* slider, std::function<void(int)> apply) {
    slider->onScroll = [slider, apply](int code, int pos) {
        if (code == talvo::kSliderThumbTrack || code == talvo::kSliderThumbPosition)
            apply(pos);
        else if (code == talvo::kSliderEndTrack)
            apply(slider->value());
    };
}

// The size is passed in already computed. Callers take sizeHint once all widgets are in the layout
// and widen it with expandedTo, which takes the larger of each dimension: a hint of 480 by 60
// becomes 570 by 60, and a hint wider than 570 is kept.
void CAudioModuleDlg::finish(QSize size) {
    setFixedSize(size);
    OnInitDialog();
}

// ---- Master.

CAudioMasterDlg::CAudioMasterDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 4101, tr("Master"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, kCaptionRoom, 22, 6);
    m_bypass = new QCheckBox(tr("All Bypass"), this);
    // Shows a stored bypass on the box only. The other pages are greyed by ApplyBypass, which
    // reaches them through the walker, so it must be called once SetPageWalker has been.
    m_bypass->setChecked(m_dsp.AudioByPass != 0);
    m_bypass->setToolTip(tr("Bypass All Modules"));
    connect(m_bypass, &QCheckBox::toggled, this, [this](bool on) {
        m_dsp.AudioByPass = on ? 1 : 0;
        m_host.UpdateDspActive();
        ApplyBypass();
        // The displayed load is cleared when bypass goes on; when it goes off the host is left to
        // report the next figure.
        if (on) m_host.ShowDspCpuLoad(0);
    });
    m_cpu = readout(this, QStringLiteral("cpu:100%"));
    m_cpu->setText(QStringLiteral("cpu:0%"));
    m_cpu->setToolTip(tr("CPU usage %"));
    m_cache = new QComboBox(this);
    m_cache->addItems({tr("0.2 sec (small)"), tr("3 sec (normal)"), tr("15 sec (long)")});
    m_cache->setCurrentIndex(m_dsp.Get(DspSettings::AudioCache));
    // activated fires only for a choice made by the user, unlike currentIndexChanged, so setting
    // the index from code never writes the setting. The combo boxes below rely on this too.
    connect(m_cache, &QComboBox::activated, this, [this](int i) {
        m_dsp.Set(DspSettings::AudioCache, i);
        m_host.SetPlayEngineFlag();
    });
    m_dither = new QComboBox(this);
    m_dither->addItems({tr("none"), tr("rounding"), tr("UDTF (1LSB)"), tr("TDTF (2LSB)"),
                        tr("NS curve norm"), tr("NS curve ultra")});
    m_dither->setCurrentIndex(m_dsp.Get(DspSettings::Dither));
    connect(m_dither, &QComboBox::activated, this,
            [this](int i) { m_dsp.Set(DspSettings::Dither, i); });
    m_dc = addSwitch(
        tr("DC Remove"), [this] { return m_dsp.Get(DspSettings::FiltrDC); },
        [this](int v) { m_dsp.Set(DspSettings::FiltrDC, v); }, tr("DC Offset Remove"));
    auto* close = new QPushButton(tr("Close"), this);
    close->setDefault(true);
    close->setToolTip(tr("Window Close"));
    connect(close, &QPushButton::clicked, this, [this] {
        // onClose is optional; without it the button has no effect.
        if (onClose) onClose();
    });
    grid->addWidget(m_bypass, 0, 0);
    grid->addWidget(m_cpu, 0, 1);
    grid->addWidget(m_dc, 0, 2);
    grid->addWidget(close, 0, 3, Qt::AlignRight);
    grid->addWidget(label(tr("Cache:"), this), 1, 0);
    grid->addWidget(m_cache, 1, 1);
    grid->addWidget(label(tr("Dither:"), this), 1, 2, Qt::AlignRight);
    grid->addWidget(m_dither, 1, 3);
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

// Without a walker the other pages are skipped and only the DC check follows the bypass. The All
// Bypass box is left enabled, or the bypass could not be taken off again.
void CAudioMasterDlg::ApplyBypass() {
    const bool bypass = m_dsp.AudioByPass != 0;
    if (m_walk)
        m_walk([bypass](CAudioModuleDlg* page) {
            if (bypass)
                page->DisableModule();
            else
                page->EnableModule();
        });
    // The DC check is made with addSwitch rather than addEnable, so it is not this page's enable
    // control and the walk above does not reach it.
    m_dc->setEnabled(!bypass);
}

void CAudioMasterDlg::ShowCpuLoad(int percent) {
    // arg replaces only the %1 marker and keeps the last percent sign: 37 gives "cpu:37%".
    m_cpu->setText(QStringLiteral("cpu:%1%").arg(percent));
    m_cpu->Flash(percent != 0 ? 6000 : 100);
}

// ---- Filtration.

CAudioFiltrDlg::CAudioFiltrDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 4102, tr("Filtration"), parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, kCaptionRoom, 22, 6);
    // Makes the getter and setter for one settings entry. The index is captured by value because
    // the parameter is gone by the time a switch is toggled.
    auto entry = [this](int e) {
        return std::pair<std::function<int()>, std::function<void(int)>>(
            [this, e] { return m_dsp.Get(e); }, [this, e](int v) { m_dsp.Set(e, v); });
    };
    auto [getOn, setOn] = entry(DspSettings::Filtration);
    // Only this first switch is registered as the enable control, so All Bypass greys it and
    // leaves the 100Hz and Power Harmonics checks usable.
    row->addWidget(addEnable(getOn, setOn));
    auto [get100, set100] = entry(DspSettings::Filtr100);
    row->addWidget(addSwitch(tr("100Hz"), get100, set100, tr("Hi Pass 100Hz")));
    auto [getPe, setPe] = entry(DspSettings::FiltrPE);
    row->addWidget(addSwitch(tr("Power Harmonics"), getPe, setPe,
                             tr("Reject Power Line Harmonics")));
    row->addStretch(1);
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

// ---- Limiter.

namespace {
QPixmap limiterIcon(bool limiting) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(limiting ? QColor(230, 40, 30) : QColor(90, 110, 90));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pm;
}
}  // namespace

CAudioLimiterDlg::CAudioLimiterDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 4105, tr("Limiter"), parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, kCaptionRoom, 22, 6);
    row->addWidget(addEnable([this] { return m_dsp.Get(DspSettings::Limiter); },
                             [this](int v) {
                                 // The host is updated here, ahead of clearing the indicator, and
                                 // once more by addSwitch when this setter returns, so
                                 // UpdateDspActive has to tolerate a repeated call.
                                 m_dsp.Set(DspSettings::Limiter, v);
                                 // The indicator goes idle with the switch.
                                 m_host.UpdateDspActive();
                                 m_host.ShowLimiterLevel(0);
                             }));
    row->addWidget(label(tr("Threshold:"), this));
    m_threshold = slider(this, 0, 23, m_dsp.Get(DspSettings::LimiterThreshHold), tr("Clip Level"));
    m_readout = readout(this, QStringLiteral("+20 dB"));
    // The setting holds the slider position, not decibels. The text is the position less 20, so 0
    // shows "-20 dB", 20 shows "+0 dB" and 23 shows "+3 dB".
    bindSlider(m_threshold, [this](int pos) {
        m_dsp.Set(DspSettings::LimiterThreshHold, pos);
        m_readout->setText(QString::asprintf("%+d dB", pos - 20));
    });
    // Built from the slider rather than the setting, so text and thumb agree even when the stored
    // position was clamped.
    m_readout->setText(QString::asprintf("%+d dB", m_threshold->value() - 20));
    auto* indicator = new QLabel(this);
    indicator->setPixmap(limiterIcon(false));
    indicator->setFixedSize(18, 18);
    m_indicator = indicator;
    row->addWidget(m_threshold, 1);
    row->addWidget(m_readout);
    row->addWidget(m_indicator);
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

QString CAudioLimiterDlg::ThresholdText() const {
    return m_readout->text();
}

// Repeated values return early, so frequent reports cost no repainting. m_shown starts at 0, which
// matches the idle icon set in the constructor.
void CAudioLimiterDlg::ShowLevel(int value) {
    if (value == m_shown) return;
    m_shown = value;
    // The cast holds because the constructor points m_indicator at a QLabel; it must change if
    // another widget type is put there.
    static_cast<QLabel*>(m_indicator)->setPixmap(limiterIcon(value != 0));
    m_indicator->update();
}

// ---- Time-scale.

CAudioTimePitchDlg::CAudioTimePitchDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 4104, tr("VarySpeech"), parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, kCaptionRoom, 22, 6);
    row->addWidget(addEnable([this] { return m_dsp.TimePitch.load(); },
                             [this](int v) { m_dsp.TimePitch = v; }));
    m_bands = new QComboBox(this);
    m_bands->addItems({"64", "128", "256", "512", "1024", "2048", "4096"});
    // The list index is the order less 6, and each entry reads 2 to the power of its order: order
    // 10 selects index 4, "1024". An order outside 6..12 is shown as the nearest entry without
    // being written back.
    m_bands->setCurrentIndex(std::clamp(m_dsp.TimePitchOrder.load() - 6, 0, 6));
    connect(m_bands, &QComboBox::activated, this, [this](int i) {
        // Order and band count describe the same choice and have to be changed together: index 4
        // stores 10 and 1 << 10 = 1024.
        m_dsp.TimePitchOrder = i + 6;
        m_dsp.TimePitchBands = 1 << (i + 6);
    });
    m_overlays = new QComboBox(this);
    m_overlays->addItems({tr("2 (pure)"), tr("4 (fair)"), tr("8 (norm)"), tr("16 (hi)")});
    // At least 2, so that log2 below never sees zero or a negative number.
    const int overlays = std::max(2, m_dsp.TimePitchOverlays.load());
    // The index is the whole part of log2 less 1: 8 gives 3 - 1 = 2, "8 (norm)". A value between
    // two entries falls to the lower one, as 6 gives 1, "4 (fair)", and 64 is held at the last
    // entry.
    m_overlays->setCurrentIndex(std::clamp(int(std::log2(double(overlays))) - 1, 0, 3));
    connect(m_overlays, &QComboBox::activated, this,
            [this](int i) { m_dsp.TimePitchOverlays = 1 << (i + 1); });
    row->addWidget(label(tr("Bands:"), this));
    row->addWidget(m_bands);
    row->addWidget(label(tr("Overlays:"), this));
    row->addWidget(m_overlays);
    row->addStretch(1);
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

// ---- Graphic equaliser.

namespace {
// Read in step with kBandLabel by the same index, the full number for the tooltip and the short
// form for the text under the slider.
constexpr int kBandHz[CAudioGraphicEQDlg::kBands] = {31,  62,   125,  250,  500,
                                                     1000, 2000, 4000, 8000, 16000};
constexpr const char* kBandLabel[CAudioGraphicEQDlg::kBands] = {
    "31", "62", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"};
// Decibels as shown, bands 0..9 then the gain.
constexpr struct {
    int id;
    const char* tip;
    // These are the values on the panel's scale; ApplyPreset turns them into slider positions, and
    // the stored settings end up with the opposite sign.
    int db[CAudioGraphicEQDlg::kBands + 1];
} kPresets[] = {
    {1119, "Flat 0dB", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {1120, "Flat +14dB", {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, -14}},
    {1121, "Curve Hi-Fi", {6, 4, 3, 1, 0, 0, 0, 0, 3, 6, 0}},
    {1122, "Curve Speech", {-14, -14, -11, -1, 14, 14, 14, 14, -14, -14, -14}},
    {1123, "Flat -14dB", {-14, -14, -14, -14, -14, -14, -14, -14, -14, -14, 14}},
};

QIcon presetIcon(const int* db) {
    // The curve of the preset, drawn small.
    QPixmap pm(22, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 140), 1.5));
    QPointF last;
    for (int i = 0; i < CAudioGraphicEQDlg::kBands; ++i) {
        // Ten points spread from x = 1 to x = 21 around a middle line at y = 8. Since y grows
        // downwards, +14 dB lands at y = 2 and -14 dB at y = 14, both inside the 16 pixel height.
        // The gain, the last value of the row, is not drawn.
        const QPointF pt(1 + i * 20.0 / 9, 8 - db[i] * 6.0 / 14);
        if (i) p.drawLine(last, pt);
        last = pt;
    }
    return QIcon(pm);
}
}  // namespace

CAudioGraphicEQDlg::CAudioGraphicEQDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 4106, tr("Equalizer"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, kCaptionRoom, 22, 4);
    grid->setVerticalSpacing(0);
    auto* left = new QVBoxLayout;
    left->addWidget(addEnable([this] { return m_dsp.GraphicEQ.load(); },
                              [this](int v) { m_dsp.GraphicEQ = v; }));
    auto* presets = new QGridLayout;
    int n = 0;
    for (const auto& preset : kPresets) {
        auto* b = new QPushButton(this);
        b->setIcon(presetIcon(preset.db));
        b->setToolTip(tr(preset.tip));
        b->setFixedSize(30, 22);
        b->setObjectName(QStringLiteral("preset%1").arg(preset.id));
        // The id is copied into the lambda, so a button finds its preset by number and not by its
        // place in the table.
        connect(b, &QPushButton::clicked, this, [this, id = preset.id] { ApplyPreset(id); });
        // Three buttons to a row, so the five presets fill one row and two places of the next.
        presets->addWidget(b, n / 3, n % 3);
        ++n;
    }
    left->addLayout(presets);
    left->addStretch(1);
    grid->addLayout(left, 0, 0, 2, 1);
    // One vertical slider with position 0 at the top, where the scale reads +14 dB. The setting is
    // the position less 14, so it has the opposite sign to the decibels shown: the top stores -14,
    // the middle (14) stores 0 and the bottom (28) stores +14. Code that reads or writes these
    // entries must keep that sign.
    auto makeSlider = [this](int entry, const QString& tip) {
        auto* s = new talvo::CSliderSTDB(this);
        s->setOrientation(Qt::Vertical);
        s->setRange(0, 28);
        s->setInvertedAppearance(true);  // 0 at the top
        // Keys and wheel are turned round with the picture, so that up still moves the thumb up
        // although the position falls.
        s->setInvertedControls(true);
        s->setTickPosition(QSlider::TicksBothSides);
        // Ticks at 0, 7, 14, 21 and 28, which are +14, +7, 0, -7 and -14 dB on the scale.
        s->setTickInterval(7);
        s->setValue(m_dsp.Get(entry) + 14);
        s->UseParentBackground();
        s->SetTooltipText(tip);
        s->setFixedSize(22, 76);
        // Bound after the value is set, so filling in the stored level does not refresh the
        // equaliser.
        bindSlider(s, [this, entry](int pos) {
            m_dsp.Set(entry, pos - 14);
            m_host.RefreshEqualizer();
        });
        return s;
    };
    for (int i = 0; i < kBands; ++i) {
        // The band entries are reached by adding the index to GraphicEQBand0, so the ten must stay
        // consecutive and in rising frequency order.
        m_band[i] = makeSlider(DspSettings::GraphicEQBand0 + i, tr("%1 Hz").arg(kBandHz[i]));
        grid->addWidget(m_band[i], 0, 1 + i, Qt::AlignHCenter);
        grid->addWidget(smallLabel(QString::fromLatin1(kBandLabel[i]), this, Qt::AlignCenter), 1,
                        1 + i);
    }
    m_gain = makeSlider(DspSettings::GraphicEQGain, tr("Gain"));
    grid->addWidget(m_gain, 0, 11, Qt::AlignHCenter);
    grid->addWidget(smallLabel(tr("Gain"), this, Qt::AlignCenter), 1, 11);
    auto* scale = new QVBoxLayout;
    scale->addWidget(smallLabel(QStringLiteral("+14 dB"), this));
    scale->addStretch(1);
    scale->addWidget(smallLabel(QStringLiteral("- 0 dB"), this));
    scale->addStretch(1);
    scale->addWidget(smallLabel(QStringLiteral("-14 dB"), this));
    grid->addLayout(scale, 0, 12);
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

// Moves the slider, then reports an end of tracking so that the bound handler stores the value.
// The position is read back from the slider, so an out-of-range request is stored as clamped.
void CAudioGraphicEQDlg::moveTo(talvo::CSliderSTDB* slider, int pos) {
    slider->setValue(pos);
    if (slider->onScroll) slider->onScroll(talvo::kSliderEndTrack, slider->value());
}

// An id that is not in the table changes nothing. A level becomes a position by 14 - db: the first
// Hi-Fi band, 6 dB, goes to position 8 and is stored as 8 - 14 = -6. Every slider passes through
// its own handler, so one preset refreshes the equaliser eleven times.
void CAudioGraphicEQDlg::ApplyPreset(int id) {
    for (const auto& preset : kPresets) {
        if (preset.id != id) continue;
        for (int i = 0; i < kBands; ++i) moveTo(m_band[i], 14 - preset.db[i]);
        moveTo(m_gain, 14 - preset.db[kBands]);
    }
}

// Leaves the first n bands usable and greys the rest: 8 disables the last two, 10 or more enables
// them all, and 0 or less disables them all. Levels and the gain slider are untouched.
void CAudioGraphicEQDlg::SetBandCount(int n) {
    for (int i = 0; i < kBands; ++i) m_band[i]->setEnabled(i < n);
}

// ---- Compressor.

QString CompressorRatioText(int pos) {
    // Padded to four characters before the colon, so a ratio of 2 reads " 2.0:1" and lines up with
    // "10.0:1".
    return QString::asprintf("%4.1f:1", double(CompressorRatioFromPos(pos)));
}

QString CompressorReleaseText(int pos) {
    const int ms = CompressorReleaseFromPos(pos);
    // Exactly 1000 still reads "1000 ms"; above that the text turns to seconds with one decimal,
    // 1500 giving "1.5 sec".
    return ms <= 1000 ? QString::asprintf("%d ms", ms)
                      : QString::asprintf("%3.1f sec", double(ms) / 1000.0);
}

// Takes t, the distance of the threshold from position 80, keeps the part the ratio removes, t - t
// / r, and cuts it by a quarter but by no more than 6. Threshold position 40 with a ratio of 2
// gives t = 40, c = 20 and 20 - 5 = 15. Position 0 with a ratio of 10 gives 72 - 6 = 66, more than
// the Compensate slider holds, so applyAuto relies on the slider to clamp it.
int CAudioCompressDlg::AutoCompensation(int thresholdPos, int ratioPos) {
    const int t = std::abs(thresholdPos - 80);
    const double r = double(CompressorRatioFromPos(ratioPos));
    const int c = int(double(t) - double(t) / r);
    return c - std::min(c / 4, 6);
}

CAudioCompressDlg::CAudioCompressDlg(ITuneHost& host, QWidget* parent)
    : CAudioModuleDlg(host, 340, tr("Compressor"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, kCaptionRoom, 22, 4);
    grid->setVerticalSpacing(2);
    m_enableBox = addEnable([this] { return m_dsp.Get(DspSettings::CompressorProc); },
                            [this](int v) { m_dsp.Set(DspSettings::CompressorProc, v); });
    m_auto = new QCheckBox(tr("Auto"), this);
    m_auto->setToolTip(tr("Auto Compensate"));
    m_auto->setChecked(m_dsp.Get(DspSettings::CompressorAuto) != 0);
    const auto get = [this](int e) { return m_dsp.Get(e); };
    m_ratio = slider(this, 10, 100, get(DspSettings::CompressorRatio), tr("Compress Ratio"));
    m_threshold =
        slider(this, 0, 83, get(DspSettings::CompressorThresHold), tr("Compress Threhold"));
    m_compensate =
        slider(this, 0, 40, get(DspSettings::CompressorCompensate), tr("Compensate Gain"));
    m_release =
        slider(this, 0, 100, get(DspSettings::CompressorRelease), tr("Compress Release Time"));
    m_attack = slider(this, 0, 32, get(DspSettings::CompressorAttack), tr("Compress Attack Time"));
    m_ratioText = readout(this, QStringLiteral("10.0:1"));
    m_thresholdText = readout(this, QStringLiteral("-80 dB"));
    m_compensateText = readout(this, QStringLiteral("40 dB"));
    m_attackText = readout(this, QStringLiteral("1000 ms"));
    m_releaseText = readout(this, QStringLiteral("10.0 sec"));
    const struct {
        talvo::CSliderST* s;
        CStaticButtonST* readout;
        int entry;
        // True for the two inputs of AutoCompensation, whose movement has to recompute the gain
        // while Auto is on.
        bool followsAuto;
    } binds[] = {{m_ratio, m_ratioText, DspSettings::CompressorRatio, true},
                 {m_threshold, m_thresholdText, DspSettings::CompressorThresHold, true},
                 {m_compensate, m_compensateText, DspSettings::CompressorCompensate, false},
                 {m_attack, m_attackText, DspSettings::CompressorAttack, false},
                 {m_release, m_releaseText, DspSettings::CompressorRelease, false}};
    for (const auto& b : binds) {
        b.s->AttachButton(b.readout);
        // Entry and flag are copied into the handler, as the binds table ends with the
        // constructor. The setting is stored first, then the automatic gain is worked out, and the
        // readouts come last so that they show both.
        bindSlider(b.s, [this, entry = b.entry, follows = b.followsAuto](int pos) {
            m_dsp.Set(entry, pos);
            if (follows && m_auto->isChecked()) applyAuto();
            refreshReadouts();
        });
    }
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        m_dsp.Set(DspSettings::CompressorAuto, on ? 1 : 0);
        // With Auto on the gain is computed, so its slider is locked. Turning Auto off unlocks it
        // and keeps the last computed value as the starting point.
        m_compensate->setEnabled(!on);
        if (on) applyAuto();
        refreshReadouts();
    });
    // The check was set before its handler was connected, so a stored Auto is applied by hand
    // here. This also rewrites the stored compensation when the panel opens.
    if (m_auto->isChecked()) {
        m_compensate->setEnabled(false);
        applyAuto();
    }
    auto* reset = new QPushButton(tr("Default"), this);
    reset->setToolTip(tr("Default Setting"));
    connect(reset, &QPushButton::clicked, this, &CAudioCompressDlg::OnDefault);
    grid->addWidget(m_enableBox, 0, 0);
    grid->addWidget(label(tr("Ratio:"), this), 0, 1);
    grid->addWidget(m_ratio, 0, 2);
    grid->addWidget(m_ratioText, 0, 3);
    grid->addWidget(label(tr("Attack:"), this), 0, 4);
    grid->addWidget(m_attack, 0, 5);
    grid->addWidget(m_attackText, 0, 6);
    grid->addWidget(m_auto, 1, 0);
    grid->addWidget(label(tr("Threshold:"), this), 1, 1);
    grid->addWidget(m_threshold, 1, 2);
    grid->addWidget(m_thresholdText, 1, 3);
    grid->addWidget(label(tr("Release:"), this), 1, 4);
    grid->addWidget(m_release, 1, 5);
    grid->addWidget(m_releaseText, 1, 6);
    grid->addWidget(reset, 2, 0);
    grid->addWidget(label(tr("Compensate:"), this), 2, 1);
    grid->addWidget(m_compensate, 2, 2);
    grid->addWidget(m_compensateText, 2, 3);
    // Two of these sliders share a row with their labels and readouts, so the 140 pixel minimum
    // given by the helper is lowered.
    for (auto* s : {m_ratio, m_threshold, m_compensate, m_attack, m_release})
        s->setMinimumWidth(100);
    refreshReadouts();
    finish(sizeHint().expandedTo(QSize(kPanelWidth, 0)));
}

void CAudioCompressDlg::applyAuto() {
    m_compensate->setValue(AutoCompensation(m_threshold->value(), m_ratio->value()));
    // Stored from the slider and not from the formula, so the setting gets the clamped value that
    // the user sees: 66 is stored as 40.
    m_dsp.Set(DspSettings::CompressorCompensate, m_compensate->value());
}

// Every text is worked out from slider positions, so this must run after any slider has been
// moved, including by applyAuto.
void CAudioCompressDlg::refreshReadouts() {
    m_ratioText->setText(CompressorRatioText(m_ratio->value()));
    m_thresholdText->setText(
        QString::asprintf("%+d dB", CompressorThresholdFromPos(m_threshold->value())));
    m_compensateText->setText(QString::asprintf("%d dB", m_compensate->value()));
    m_attackText->setText(QString::asprintf("%d ms", CompressorAttackFromPos(m_attack->value())));
    m_releaseText->setText(CompressorReleaseText(m_release->value()));
}

// Matches by pointer; a slider that is not one of this panel's five gives an empty string.
QString CAudioCompressDlg::Readout(talvo::CSliderST* s) const {
    if (s == m_ratio) return m_ratioText->text();
    if (s == m_threshold) return m_thresholdText->text();
    if (s == m_compensate) return m_compensateText->text();
    if (s == m_attack) return m_attackText->text();
    if (s == m_release) return m_releaseText->text();
    return {};
}

// With the box's signals blocked the addSwitch handler does not run, so neither the setting nor
// UpdateDspActive is touched. The blocker lifts on return.
void CAudioCompressDlg::SetEnableCheck(bool on) {
    // Only the box: the frame's command has set the compressor already.
    const QSignalBlocker block(m_enableBox);
    m_enableBox->setChecked(on);
}

void CAudioCompressDlg::OnDefault() {
    // Auto goes off first, through its own handler, which stores the change and unlocks the
    // Compensate slider. Left on, it would recompute the gain at the next threshold or ratio move
    // and lose the default.
    if (m_auto->isChecked()) m_auto->setChecked(false);
    // Like moveTo in the equaliser: setting the value is followed by an explicit end of tracking,
    // which stores it and refreshes the readouts.
    const auto endTrack = [](talvo::CSliderST* s, int pos) {
        s->setValue(pos);
        if (s->onScroll) s->onScroll(talvo::kSliderEndTrack, s->value());
    };
    endTrack(m_threshold, 40);
    endTrack(m_ratio, 20);
    endTrack(m_release, 10);
    endTrack(m_attack, 2);
    // These numbers are slider positions. The enable switch is left as it is.
    endTrack(m_compensate, 15);
}
