#pragma once

// "Adjust Colour": edits a working copy of the application colour table in place. A list of the
// components, two radios choosing whether the text or the background colour is edited, and a
// picker button that shows the component's colours and offers a colour or the default.
//
// The rules live in ColourEditState so that tests drive them without a screen; the dialog shows
// that state and forwards the clicks.

#include <QDialog>
#include <QToolButton>

#include <cstdint>
#include <functional>

#include "controls/colour_table.h"

class QListWidget;
class QRadioButton;

// What the picker button shows and which colour it edits.
struct ColourPickerState {
    enum Mode { kText = 1, kBackground = 2 };
    int mode = kBackground;
    bool enabled = true;
    uint32_t text = 0, background = 0xFF0000;  // pure blue
    uint32_t defaultText = 0, defaultBackground = 0;
};

class ColourEditState {
public:
    explicit ColourEditState(AppColourTable* table);

    // Initialisation: line 0 selected and shown, the picker in the radio's mode.
    void Init();
    // A line became selected / the selected line lost its selection.
    void Select(int entry);
    void Deselect(int entry);
    // A radio clicked: 0 text, 1 background.
    void SetRadio(int radio);
    // The picker ended with OK: its two colours, or the default choice.
    void PickerEnded(uint32_t text, uint32_t background, bool useDefault);
    void AllDefault();

    int Selected() const { return m_selected; }
    int Radio() const { return m_radio; }
    bool TextRadioEnabled() const { return m_textRadio; }
    bool BackgroundRadioEnabled() const { return m_backRadio; }
    const ColourPickerState& Picker() const { return m_picker; }

private:
    void show(int entry);
    void setRadiosFor(int entry);
    void setMode() {
        m_picker.mode = m_radio == 1 ? ColourPickerState::kBackground : ColourPickerState::kText;
    }

    AppColourTable* m_table;
    int m_radio = 1;
    int m_selected = 0;
    bool m_textRadio = true, m_backRadio = true;
    ColourPickerState m_picker;
};

// The picker button: "Test" in the two colours; its menu offers "Default" and "Other Colour...".
class CColourPicker : public QToolButton {
    Q_OBJECT
public:
    explicit CColourPicker(QWidget* parent = nullptr);
    void SetState(const ColourPickerState& state);
    // Custom colours offered by the colour chooser.
    void SetCustomColours(CustomColourTable* custom) { m_custom = custom; }
    // Tests and the gallery choose without the system's colour chooser.
    using ChooseColour = std::function<bool(uint32_t current, uint32_t* chosen)>;
    void SetChooser(ChooseColour choose) { m_choose = std::move(choose); }

signals:
    // The selection ended with OK: the two colours, or the default.
    void selectionEnded(uint32_t text, uint32_t background, bool useDefault);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void chooseOther();
    ColourPickerState m_state;
    CustomColourTable* m_custom = nullptr;
    ChooseColour m_choose;
};

class CDlgColor : public QDialog {
public:
    // table: the working copy, edited in place; custom: the picker's custom colours.
    CDlgColor(AppColourTable* table, CustomColourTable* custom, QWidget* parent = nullptr);
    int DoModal() { return exec(); }
    const ColourEditState& State() const { return m_state; }
    CColourPicker* Picker() const { return m_picker; }
    QListWidget* List() const { return m_list; }

private:
    void refresh();
    ColourEditState m_state;
    QListWidget* m_list;
    QRadioButton* m_textRadio;
    QRadioButton* m_backRadio;
    CColourPicker* m_picker;
};

// 0x00BBGGRR as a QColor and back.
QColor ColorFromRef(uint32_t ref);
uint32_t RefFromColor(const QColor& c);
