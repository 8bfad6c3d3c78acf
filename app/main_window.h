#pragma once

#include <QMainWindow>

// The frame shown until the full main frame takes its place.
class CBareFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CBareFrame(QWidget* parent = nullptr);
};
